#pragma once

#include <string>
#include <string_view>

namespace rates {

// The separators of the system's paths: "/" alone, or Windows's "\" and ":".
enum class PathStyle { Posix, Windows };
#ifdef _WIN32
inline constexpr PathStyle nativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle nativePathStyle = PathStyle::Posix;
#endif

// Directory of an executable path: up to, not including, its last separator;
// the separator stays when it is the first character or follows another
// separator (a root directory). No separator: empty. On Windows the
// separators are "\" and ":", and only a "\" stays, after a ":" or a "\"
// ("C:\" for a program in a drive's root, whose file is then "C:\/temp.xml").
std::string executableDirectory(std::string_view exePath, PathStyle style = nativePathStyle);

// The running executable's full path; empty when the system cannot tell.
std::string runningExecutablePath();

// The file of a module the program loads at run time: beside the executable
// in exeDir when it is there (the build tree, a portable copy), otherwise in
// the installed program's private library folder (privateDir, relative to
// exeDir unless absolute). On Windows separated with "\" throughout.
std::string modulePath(const std::string &exeDir, std::string_view privateDir, std::string_view fileName);

#ifdef _WIN32
namespace win {
// Whether path starts at a drive's root or a network share.
bool isAbsolute(std::string_view path);
// folder and name with one "\" between them, none doubled after a root.
std::string join(const std::string &folder, std::string_view name);
} // namespace win
#endif

} // namespace rates
