#include "rates/httploader.h"

#include "quorvel_config.h"
#include "rates/ratesfile.h"

#include <dlfcn.h>

#include <memory>
#include <stdexcept>

namespace rates {

namespace {

struct ModuleCloser {
    void operator()(void *handle) const noexcept { ::dlclose(handle); }
};
using ModuleHandle = std::unique_ptr<void, ModuleCloser>;

std::string lastLoaderError()
{
    const char *text = ::dlerror();
    return text != nullptr ? text : "unknown reason";
}

} // namespace

std::string httpModulePath()
{
    const std::string exe = runningExecutablePath();
    if (exe.empty())
        throw std::runtime_error("Cannot find the running program's folder");
    return modulePath(executableDirectory(exe), QUORVEL_PRIVATE_LIBDIR, httpModuleFileName);
}

void downloadWithHttpModule(const std::string &modulePath, const std::string &address, OutputFile &out, int port)
{
    // Local: the module's copies of the rates code must not stand in for the
    // program's, nor the other way round.
    const ModuleHandle module(::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!module)
        throw std::runtime_error("Cannot load the HTTP client: " + lastLoaderError());
    const auto entry =
        reinterpret_cast<decltype(&quorvel_http_download)>(::dlsym(module.get(), "quorvel_http_download"));
    if (entry == nullptr)
        throw std::runtime_error("Not an HTTP client: " + modulePath);

    char error[1024] = {};
    if (entry(address.c_str(), &out, port, error, sizeof error) != 0)
        throw std::runtime_error(error);
}

void downloadBesideExecutable(const std::string &address, OutputFile &out, int port)
{
    downloadWithHttpModule(httpModulePath(), address, out, port);
}

} // namespace rates
