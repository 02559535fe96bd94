#pragma once
// The scripted registry and shell behind the stand-in windows.h.

#include "windows.h"

#include <optional>
#include <string>
#include <vector>

namespace fakewin {

struct ShellCall {
    bool ownerless = false;
    std::optional<std::string> operation, file, parameters, directory;
    int showCommand = 0;
    int keysOpenAtCall = 0;
};

struct Registry {
    // The HTML command key and its default value.
    bool keyExists = true;
    bool valueExists = true;
    DWORD type = REG_SZ;
    std::string data;          // stored bytes, terminators included
    bool dataReadFails = false; // the size can be read, the data cannot

    // What the code under test did.
    std::vector<std::string> openedPaths;
    std::vector<REGSAM> openedAccess;
    bool openedUnderClassesRoot = true;
    int keysOpen = 0;
    std::vector<ShellCall> shellCalls;
};

// Reset before each case.
Registry &registry();

} // namespace fakewin
