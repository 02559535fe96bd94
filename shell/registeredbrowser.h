#pragma once

#include <string>

namespace shell::detail {

// The platform's half of BrowseURL: finds the program registered for HTML
// files and starts it on address. One definition per platform file.
bool openInRegisteredBrowser(const std::string &address);

} // namespace shell::detail
