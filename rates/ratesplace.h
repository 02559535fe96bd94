#pragma once

// Where the rates file lives.

#include <string>

namespace rates {

// Where the rates file goes: "temp.xml" beside the running executable when
// that folder is writable and no system folder (a copy run from a folder of
// its own keeps its file with it; an installed one, even the superuser's,
// never writes beside itself), otherwise in the user's cache folder (see
// cacheRatesFilePath). Decided at the first call, at the start, and the same
// for the whole run. In UTF-8 on every system.
std::string ratesFilePath();

#ifndef _WIN32
// Whether folder, its links resolved, is in the system's own hierarchy
// (/usr, /bin, /sbin, /lib*, /opt, /snap), where installed programs live.
bool isSystemFolder(const std::string &folder);
#endif

// The choice behind ratesFilePath for an executable folder whose writability
// is given: exeDir + "/temp.xml", or cacheRatesFilePath().
std::string ratesFilePathFor(const std::string &exeDir, bool exeDirWritable);

// "$XDG_CACHE_HOME/quorvel/temp.xml"; with XDG_CACHE_HOME unset, empty or
// relative, "$HOME/.cache/quorvel/temp.xml" (the account's home folder when
// HOME is unset). On Windows "%LOCALAPPDATA%\Quorvel\temp.xml", the
// system's local application data folder when that variable is unset, empty
// or relative. The folder is created when missing; a failure to create it
// surfaces when the file is created.
std::string cacheRatesFilePath();

} // namespace rates
