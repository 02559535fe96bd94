// The desktop's counterpart of the registered HTML handler is the default
// application for "text/html" under the freedesktop.org MIME-applications
// rules, which GIO implements.
#include "shell/browseurl.h"
#include "shell/registeredbrowser.h"

#include <gio/gio.h>

#include <memory>

namespace shell::detail {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};

using AppInfoPtr = std::unique_ptr<GAppInfo, ObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

} // namespace

bool openInRegisteredBrowser(const std::string &address)
{
    const AppInfoPtr handler(g_app_info_get_default_for_type("text/html", FALSE));
    if (!handler)
        return false;
    const char *commandLine = g_app_info_get_commandline(handler.get());
    if (!commandLine)
        return false;
    const std::optional<std::string> program = programOfCommandLine(commandLine);
    if (!program)
        return false;

    // The command line's own arguments and field codes are dropped: the
    // address is the only argument. It goes straight into the argument
    // vector, never through a shell, so blanks, quotes and shell characters
    // in it reach the program untouched.
    std::string file = *program;
    std::string argument = address;
    char *argv[] = {file.data(), argument.data(), nullptr};
    // Without G_SPAWN_DO_NOT_REAP_CHILD the browser is started through an
    // intermediate child, so it is detached and leaves no zombie behind.
    GError *error = nullptr;
    g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                  &error);
    // A failed start is not reported: the start was asked for.
    const ErrorPtr ignored(error);
    return true;
}

} // namespace shell::detail
