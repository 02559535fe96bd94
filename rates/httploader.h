#pragma once

#include <string>

namespace rates {

class DownloadDestination;
class DownloadProgress;

// The library holding libcurl and the download. The program loads it for the
// start-up download alone and unloads it right after, so libcurl and its TLS
// stack are not kept mapped for the rest of the run. Its entry point is plain
// C (httpmodule.h): the module holds none of the program's own code.
#ifdef _WIN32
inline constexpr char httpModuleFileName[] = "quorvel_http.dll";
#else
inline constexpr char httpModuleFileName[] = "quorvel_http.so";
#endif

// httpModuleFileName beside the running executable, or in the installed
// program's private library folder (see modulePath). Throws
// std::runtime_error when the executable's directory cannot be found.
std::string httpModulePath();

// One download through the module at modulePath, loaded for it and unloaded
// after it on every path (unless the download left a name lookup running in
// it: then the module stays). progress, when given, watches and can stop it.
// Throws std::runtime_error on any failure, a module that is missing or
// unusable included, and a failure of out with its text.
void downloadWithHttpModule(const std::string &modulePath, const std::string &address, DownloadDestination &out,
                            int port, DownloadProgress *progress = nullptr);

// The same with the module at httpModulePath(): the program's download.
void downloadBesideExecutable(const std::string &address, DownloadDestination &out, int port,
                              DownloadProgress *progress = nullptr);

} // namespace rates
