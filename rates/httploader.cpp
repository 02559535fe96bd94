#include "rates/httploader.h"

#include "rates/ratesfile.h"

#include <dlfcn.h>

#include <stdexcept>

namespace rates {

namespace {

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
    return executableDirectory(exe) + "/" + httpModuleFileName;
}

void HttpModule::Closer::operator()(void *handle) const noexcept
{
    ::dlclose(handle);
}

HttpModule::HttpModule(const std::string &modulePath)
    // Local: the module's copies of the rates code must not stand in for the
    // program's, nor the other way round.
    : m_handle(::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL))
{
    if (!m_handle)
        throw std::runtime_error("Cannot load the HTTP client: " + lastLoaderError());
    m_entry = reinterpret_cast<decltype(&quorvel_http_download)>(::dlsym(m_handle.get(), "quorvel_http_download"));
    if (m_entry == nullptr)
        throw std::runtime_error("Not an HTTP client: " + modulePath);
}

HttpModule::~HttpModule() = default;

void HttpModule::download(const std::string &address, OutputFile &out, int port) const
{
    char error[1024] = {};
    if (m_entry(address.c_str(), &out, port, error, sizeof error) != 0)
        throw std::runtime_error(error);
}

void downloadWithHttpModule(const std::string &modulePath, const std::string &address, OutputFile &out, int port)
{
    HttpModule(modulePath).download(address, out, port);
}

void downloadBesideExecutable(const std::string &address, OutputFile &out, int port)
{
    downloadWithHttpModule(httpModulePath(), address, out, port);
}

} // namespace rates
