#pragma once

#include <string>
#include <string_view>

namespace rates {

// Splits bytes into lines at CR, LF or CR LF and joins them again with CR LF
// after every line. A NUL byte ends the text.
std::string joinLinesCrLf(std::string_view bytes);

// Reads the whole file (shared for reading, nobody writing) and returns
// joinLinesCrLf of its bytes. Throws std::runtime_error with the French
// file-open message when the file cannot be opened.
std::string LoadFile(const std::string &path);

} // namespace rates
