#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Opens address in the program registered for HTML files. On Windows that is
// the program the HTML file type's command names, started with the address as
// its only argument; on Linux the desktop's default application for
// "text/html", started by the desktop's launcher on the address. False when
// no handler is registered, or (Linux) when the launcher reports a failed
// start; nothing is started then. Otherwise true once the start was asked for.
bool BrowseURL(const std::string &address);

// The program path of a registered Windows command line: the text between its
// first two double quotes; with no double quote, its first blank-delimited
// word; with one unpaired quote, or no word at all, none.
std::optional<std::string> programOfCommandLine(std::string_view commandLine);

// Test seam: while the hook holds a function, BrowseURL hands the address to
// it and returns its answer instead of looking anything up or starting
// anything; empty, as the program ships, it does its work. GUI thread only.
using BrowseHook = std::function<bool(const std::string &address)>;
BrowseHook &browseHook();

} // namespace shell
