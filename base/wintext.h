#pragma once

// The program keeps its texts, paths included, in UTF-8; Windows takes and
// gives UTF-16 in its wide-character functions. These convert at that edge.

#include <string>
#include <string_view>

namespace rates::win {

// An error code that not every set of headers names.
inline constexpr unsigned long errorStoppedOnSymlink = 681; // ERROR_STOPPED_ON_SYMLINK

// Invalid sequences become U+FFFD rather than failing: a path that cannot be
// spelled is then refused by the system with its own reason.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// Whether path names a device: "\\.\" paths, and the reserved names (CON,
// NUL, COM1) that most systems read as the device in any folder, their full
// form being "\\.\NAME" then.
bool namesDevice(std::string_view utf8Path);

// The system's text for a Windows error code, in the user's language, with
// its trailing line break removed; the code in figures when it has none.
std::string systemMessage(unsigned long error);

} // namespace rates::win
