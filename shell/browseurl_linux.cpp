// The desktop's counterpart of the registered HTML handler is the default
// application for "text/html" under the freedesktop.org MIME-applications
// rules, which GIO implements. GIO also starts it: a desktop entry's Exec line
// is a small language of its own (field codes, quoting, "env VAR=1 program"
// prefixes, Flatpak and D-Bus-activated applications), and only the desktop's
// own launcher reads it the way the desktop does.
#include "shell/browseurl.h"
#include "shell/registeredbrowser.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <dlfcn.h>

#include <memory>
#include <string>

namespace shell::detail {

namespace {

// GIO is loaded the first time a page is opened, not at every start: most
// runs never open one, and GIO with its libraries costs each start time and
// memory. Once loaded it stays, as GLib's type system cannot be unloaded.
struct Gio {
    decltype(&g_app_info_get_default_for_type) defaultForType = nullptr;
    decltype(&g_app_info_launch_uris) launchUris = nullptr;
    decltype(&g_app_launch_context_new) launchContextNew = nullptr;
    decltype(&g_app_info_supports_uris) supportsUris = nullptr;
    decltype(&g_desktop_app_info_get_filename) desktopFileName = nullptr;
    decltype(&g_desktop_app_info_new_from_keyfile) fromKeyFile = nullptr;
    decltype(&g_key_file_new) keyFileNew = nullptr;
    decltype(&g_key_file_load_from_file) keyFileLoad = nullptr;
    decltype(&g_key_file_get_string) keyFileGetString = nullptr;
    decltype(&g_key_file_set_string) keyFileSetString = nullptr;
    decltype(&g_key_file_unref) keyFileUnref = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    decltype(&g_free) free = nullptr;
};

template <typename Function>
bool resolve(void *library, const char *name, Function &function)
{
    // Looked up through GIO's handle, which also reaches the GObject and GLib
    // libraries it depends on.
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
            !resolve(library, "g_app_info_launch_uris", g->launchUris) ||
            !resolve(library, "g_app_launch_context_new", g->launchContextNew) ||
            !resolve(library, "g_app_info_supports_uris", g->supportsUris) ||
            !resolve(library, "g_desktop_app_info_get_filename", g->desktopFileName) ||
            !resolve(library, "g_desktop_app_info_new_from_keyfile", g->fromKeyFile) ||
            !resolve(library, "g_key_file_new", g->keyFileNew) ||
            !resolve(library, "g_key_file_load_from_file", g->keyFileLoad) ||
            !resolve(library, "g_key_file_get_string", g->keyFileGetString) ||
            !resolve(library, "g_key_file_set_string", g->keyFileSetString) ||
            !resolve(library, "g_key_file_unref", g->keyFileUnref) ||
            !resolve(library, "g_object_unref", g->objectUnref) ||
            !resolve(library, "g_error_free", g->errorFree) ||
            !resolve(library, "g_free", g->free))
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
struct KeyFileUnref {
    void operator()(GKeyFile *keyFile) const { gio()->keyFileUnref(keyFile); }
};
struct Free {
    void operator()(gchar *text) const { gio()->free(text); }
};

using AppInfoPtr = std::unique_ptr<GAppInfo, ObjectUnref>;
using LaunchContextPtr = std::unique_ptr<GAppLaunchContext, ObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileUnref>;
using TextPtr = std::unique_ptr<gchar, Free>;

// An Exec line that takes the address as a URL: %f and %F become %u and %U,
// and a line with neither kind of code gets " %u" at its end ("%%" is a
// literal percent sign, not a code).
std::string execTakingUrls(std::string exec)
{
    bool hasTarget = false;
    for (std::size_t i = 0; i + 1 < exec.size(); ++i) {
        if (exec[i] != '%')
            continue;
        char &code = exec[++i];
        if (code == 'f')
            code = 'u';
        else if (code == 'F')
            code = 'U';
        hasTarget = hasTarget || code == 'u' || code == 'U';
    }
    if (!hasTarget)
        exec += " %u";
    return exec;
}

// GIO follows the desktop-entry rules to the letter: an entry whose Exec line
// has %f, or no code at all, takes local files only, and would be started
// without a web address. Browsers registered that way still expect the
// address, so such an entry is launched from a copy of itself whose Exec line
// takes URLs; the launcher's other rules (quoting, Path=, Terminal=) stay.
// Null when the entry cannot be read again.
AppInfoPtr withUrlExec(const Gio &g, GAppInfo *handler)
{
    // The default for a MIME type is always a desktop entry on this platform.
    const char *file = g.desktopFileName(reinterpret_cast<GDesktopAppInfo *>(handler));
    if (file == nullptr)
        return nullptr;
    const KeyFilePtr keyFile(g.keyFileNew());
    GError *error = nullptr;
    const bool loaded = g.keyFileLoad(keyFile.get(), file, G_KEY_FILE_NONE, &error) != FALSE;
    const ErrorPtr loadError(error);
    if (!loaded)
        return nullptr;
    error = nullptr;
    const TextPtr exec(g.keyFileGetString(keyFile.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC,
                                          &error));
    const ErrorPtr execError(error);
    if (!exec)
        return nullptr;
    g.keyFileSetString(keyFile.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC,
                       execTakingUrls(exec.get()).c_str());
    return AppInfoPtr(reinterpret_cast<GAppInfo *>(g.fromKeyFile(keyFile.get())));
}

} // namespace

bool openInRegisteredBrowser(const std::string &address)
{
    const Gio *g = gio();
    if (g == nullptr)
        return false;
    AppInfoPtr handler(g->defaultForType("text/html", FALSE));
    if (handler && !g->supportsUris(handler.get()))
        handler = withUrlExec(*g, handler.get());
    if (!handler)
        return false;
    // A plain context: no toolkit display to tie a startup notification to.
    const LaunchContextPtr context(g->launchContextNew());
    if (!context)
        return false;

    // One address, so a one-node list on the stack; GIO only reads it. The
    // address goes in as given: GIO quotes it into the expanded Exec line
    // and spawns without a shell, so blanks, quotes and shell characters in
    // it reach the browser as one untouched argument.
    GList uris{};
    uris.data = const_cast<char *>(address.c_str());
    GError *error = nullptr;
    const bool launched = g->launchUris(handler.get(), &uris, context.get(), &error) != FALSE;
    // Why a start failed is not shown: the callers act on the answer alone.
    const ErrorPtr ignored(error);
    return launched;
}

} // namespace shell::detail
