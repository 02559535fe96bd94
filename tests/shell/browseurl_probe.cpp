// Calls BrowseURL once on its first argument and answers by its exit code (0
// for true, 1 for false). Each call runs in a fresh process, so it sees the
// desktop set-up of the environment it was started with; GIO keeps the
// directories it read for the life of a process.
//
// With a MIME type as second argument it first prints the desktop file that
// GIO takes as that type's default, so the test can tell that GIO reads the
// test's throw-away set-up and not the machine's own.
#include "shell/browseurl.h"

#include <gio/gdesktopappinfo.h>

#include <cstdio>
#include <memory>

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

void printDefaultFor(const char *mimeType)
{
    const std::unique_ptr<GAppInfo, ObjectUnref> info(g_app_info_get_default_for_type(mimeType, FALSE));
    const char *file = info && G_IS_DESKTOP_APP_INFO(info.get())
                           ? g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info.get()))
                           : nullptr;
    std::printf("%s\n", file != nullptr ? file : "");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3)
        return 2;
    if (argc == 3)
        printDefaultFor(argv[2]);
    return shell::BrowseURL(argv[1]) ? 0 : 1;
}
