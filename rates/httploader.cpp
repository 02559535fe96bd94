#include "rates/httploader.h"

#include "quorvel_config.h"
#include "rates/http/http.h"
#include "rates/http/httpmodule.h"
#include "base/paths.h"
#include "rates/pinnedlibraries.h"

#ifdef _WIN32
#include "base/wintext.h"

#include <windows.h>
#else
#include "base/modulefile.h"

#include <dlfcn.h>
#include <malloc.h>
#endif

#include <memory>
#include <stdexcept>

namespace rates {

namespace {

#ifdef _WIN32
// Unloaded after the module has given back what its downloads set up, which
// Windows does not let it do while it is being unloaded.
struct ModuleCloser {
    void operator()(HMODULE handle) const noexcept
    {
        if (const auto release = reinterpret_cast<decltype(&quorvel_http_release)>(
                reinterpret_cast<void (*)()>(::GetProcAddress(handle, "quorvel_http_release"))))
            release();
        ::FreeLibrary(handle);
    }
};
using ModuleHandle = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser>;

std::string lastLoaderError()
{
    return win::systemMessage(::GetLastError());
}

// The module by its full path alone, never from the search path (the
// current folder, PATH) where anyone could put one of that name; what it
// needs in turn comes from its own folder and the system's.
ModuleHandle loadModule(std::string path)
{
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return ModuleHandle(::LoadLibraryExW(win::widen(path).c_str(), nullptr,
                                         LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
}

void *entryPoint(const ModuleHandle &module, const char *name)
{
    return reinterpret_cast<void *>(::GetProcAddress(module.get(), name));
}
#else
#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_INTERPOSING_RUNTIME 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUORVEL_INTERPOSING_RUNTIME 1
#endif
#endif

// The module and the libraries it brings (OpenSSL, libpsl) bind their
// symbol references among themselves first (RTLD_DEEPBIND). Otherwise each one is
// looked for through the program's own fifty libraries (Qt, the X client
// libraries) before the search reaches the module's, which was more than
// half of the processor time of the download. Nothing the module needs is
// meant to come from the program: what both use (the C and C++ runtimes) is
// one loaded copy either way. A sanitizer's runtime, though, stands in for
// malloc and the like from the executable, which deep binding would go
// around, and refuses it.
#if defined(QUORVEL_INTERPOSING_RUNTIME) || !defined(RTLD_DEEPBIND)
constexpr int moduleLoadFlags = RTLD_NOW | RTLD_LOCAL;
#else
constexpr int moduleLoadFlags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif

struct ModuleCloser {
    void operator()(void *handle) const noexcept
    {
        ::dlclose(handle);
        // What the download allocated and freed (libcurl's buffers, OpenSSL's
        // reading of certificates) is given back to the system now: it lies
        // in the malloc arena of the download's thread, which the program
        // has no other use for, and would otherwise stay resident.
#ifdef __GLIBC__
        ::malloc_trim(0);
#endif
    }
};
using ModuleHandle = std::unique_ptr<void, ModuleCloser>;

std::string lastLoaderError()
{
    const char *text = ::dlerror();
    return text != nullptr ? text : "unknown reason";
}

// Throws, with the reason, for a file the loader must not be given.
ModuleHandle loadModule(const std::string &path)
{
    try {
        checkModuleFile(path);
    } catch (const std::runtime_error &e) {
        throw std::runtime_error(std::string("Cannot load the HTTP client: ") + e.what());
    }
    return ModuleHandle(::dlopen(path.c_str(), moduleLoadFlags));
}

void *entryPoint(const ModuleHandle &module, const char *name)
{
    return ::dlsym(module.get(), name);
}
#endif

DownloadDestination &destination(void *context)
{
    return *static_cast<DownloadDestination *>(context);
}

// out behind the module's C callbacks; what out throws goes back as text.
quorvel_http_sink sinkFor(DownloadDestination &out)
{
    quorvel_http_sink sink{};
    sink.context = &out;
    sink.write = [](void *context, const char *data, std::size_t size, char *error, std::size_t errorSize) noexcept {
        return detail::catchAtBoundary(error, errorSize, [&] { destination(context).write(data, size); });
    };
    sink.rewind = [](void *context, char *error, std::size_t errorSize) noexcept {
        return detail::catchAtBoundary(error, errorSize, [&] { destination(context).rewind(); });
    };
    sink.cut = [](void *context, char *error, std::size_t errorSize) noexcept {
        return detail::catchAtBoundary(error, errorSize, [&] { destination(context).cutHere(); });
    };
    return sink;
}

// progress behind the module's C callback.
quorvel_http_progress progressFor(DownloadProgress &progress)
{
    quorvel_http_progress watcher{};
    watcher.context = &progress;
    watcher.report = [](void *context, unsigned long long received, long long total) noexcept {
        return static_cast<DownloadProgress *>(context)->carryOn(received, total) ? 0 : 1;
    };
    return watcher;
}

} // namespace

std::string httpModulePath()
{
    const std::string exe = runningExecutablePath();
    if (exe.empty())
        throw std::runtime_error("Cannot find the running program's folder");
    return modulePath(executableDirectory(exe), QUORVEL_PRIVATE_LIBDIR, httpModuleFileName);
}

void downloadWithHttpModule(const std::string &modulePath, const std::string &address, DownloadDestination &out,
                            int port, DownloadProgress *progress)
{
    // Declared first, so that it runs once the module is unloaded.
    struct ReleasePinned {
        LoadedLibraries before = LoadedLibraries::now();
        ~ReleasePinned() { releasePinnedLibrariesSince(before); }
    } const releasePinned;
    const ModuleHandle module = loadModule(modulePath);
    if (!module)
        throw std::runtime_error("Cannot load the HTTP client: " + lastLoaderError());
    const auto entry = reinterpret_cast<decltype(&quorvel_http_download)>(entryPoint(module, "quorvel_http_download"));
    if (entry == nullptr)
        throw std::runtime_error("Not an HTTP client: " + modulePath);

    const quorvel_http_sink sink = sinkFor(out);
    const quorvel_http_progress watcher = progress ? progressFor(*progress) : quorvel_http_progress{};
    char error[1024] = {};
    if (entry(address.c_str(), port, &sink, progress ? &watcher : nullptr, error, sizeof error) != 0)
        throw std::runtime_error(error);
}

void downloadBesideExecutable(const std::string &address, DownloadDestination &out, int port,
                              DownloadProgress *progress)
{
    downloadWithHttpModule(httpModulePath(), address, out, port, progress);
}

} // namespace rates
