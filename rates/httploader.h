#pragma once

#include <cstddef>
#include <string>

namespace rates {
class OutputFile;
}

// The one entry point of the HTTP module: rates::DownloadHTTP behind a C
// boundary. 0 when the body is in out; otherwise non-zero with the reason in
// error, cut to fit errorSize and always NUL-terminated. The module and the
// program are built together from this declaration, so OutputFile crosses
// the boundary as it is.
extern "C" __attribute__((visibility("default"))) int quorvel_http_download(
    const char *address, rates::OutputFile *out, int port, char *error, std::size_t errorSize) noexcept;

namespace rates {

// The library holding libcurl and the download. The program loads it for the
// start-up download alone and unloads it right after, so libcurl and its TLS
// stack are not kept mapped for the rest of the run.
inline constexpr char httpModuleFileName[] = "quorvel_http.so";

// httpModuleFileName beside the running executable, or in the installed
// program's private library folder (see modulePath). Throws
// std::runtime_error when the executable's directory cannot be found.
std::string httpModulePath();

// One download through the module at modulePath, loaded for it and unloaded
// after it on every path. Throws std::runtime_error on any failure, a module
// that is missing or unusable included.
void downloadWithHttpModule(const std::string &modulePath, const std::string &address, OutputFile &out, int port);

// The same with the module at httpModulePath(): the program's download.
void downloadBesideExecutable(const std::string &address, OutputFile &out, int port);

} // namespace rates
