// The desktop's counterpart of the registered HTML handler is the default
// application for "text/html" under the freedesktop.org MIME-applications
// rules, which GIO implements.
#include "shell/browseurl.h"
#include "shell/registeredbrowser.h"

#include <gio/gio.h>

#include <dlfcn.h>

#include <memory>

namespace shell::detail {

namespace {

// GIO is loaded the first time a page is opened, not at every start: most
// runs never open one, and GIO with its libraries costs each start time and
// memory. Once loaded it stays, as GLib's type system cannot be unloaded.
struct Gio {
    decltype(&g_app_info_get_default_for_type) defaultForType = nullptr;
    decltype(&g_app_info_get_commandline) commandLine = nullptr;
    decltype(&g_spawn_async) spawnAsync = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
};

template <typename Function>
bool resolve(void *library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// Null when GIO cannot be loaded: then no page can be opened.
const Gio *gio()
{
    static const std::unique_ptr<const Gio> loaded = []() -> std::unique_ptr<const Gio> {
        void *library = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        auto g = std::make_unique<Gio>();
        if (!resolve(library, "g_app_info_get_default_for_type", g->defaultForType) ||
            !resolve(library, "g_app_info_get_commandline", g->commandLine) ||
            !resolve(library, "g_spawn_async", g->spawnAsync) ||
            !resolve(library, "g_object_unref", g->objectUnref) ||
            !resolve(library, "g_error_free", g->errorFree))
            return nullptr;
        return g;
    }();
    return loaded.get();
}

struct ObjectUnref {
    void operator()(gpointer object) const { gio()->objectUnref(object); }
};
struct ErrorFree {
    void operator()(GError *error) const { gio()->errorFree(error); }
};

using AppInfoPtr = std::unique_ptr<GAppInfo, ObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

} // namespace

bool openInRegisteredBrowser(const std::string &address)
{
    const Gio *g = gio();
    if (g == nullptr)
        return false;
    const AppInfoPtr handler(g->defaultForType("text/html", FALSE));
    if (!handler)
        return false;
    const char *commandLine = g->commandLine(handler.get());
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
    g->spawnAsync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                  &error);
    // A failed start is not reported: the start was asked for.
    const ErrorPtr ignored(error);
    return true;
}

} // namespace shell::detail
