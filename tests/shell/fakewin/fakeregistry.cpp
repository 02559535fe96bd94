/*
 * Answers the registry and shell calls from one state shared by the whole process: a test scripts
 * the key and its default value there, and the calls record beside them what they were asked.
 * Opening the one known key hands out a token that the query and the close recognise, and the
 * count of open keys follows it. A start request launches nothing; it is stored with the number of
 * keys open at that moment.
 */
#include "fakeregistry.h"
#include "shellapi.h"

#include <cstring>

namespace fakewin {

Registry &registry()
{
    static Registry state;
    return state;
}

namespace {
// The address of a static byte serves as the handle: unique in the process and never null.
HKEY commandKey()
{
    static char token;
    return reinterpret_cast<HKEY>(&token);
}

std::optional<std::string> text(LPCSTR s)
{
    return s ? std::optional<std::string>(s) : std::nullopt;
}
} // namespace

} // namespace fakewin

using fakewin::registry;

LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD, REGSAM access, HKEY *result)
{
    auto &r = registry();
    r.openedPaths.emplace_back(subKey ? subKey : "");
    r.openedAccess.push_back(access);
    // Sticky: one open under another root keeps this false until the state is reset.
    r.openedUnderClassesRoot = r.openedUnderClassesRoot && root == HKEY_CLASSES_ROOT;
    if (!r.keyExists || root != HKEY_CLASSES_ROOT || !subKey
        || std::strcmp(subKey, "htmlfile\\shell\\open\\command") != 0)
        return ERROR_FILE_NOT_FOUND;
    *result = fakewin::commandKey();
    ++r.keysOpen;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD *, DWORD *type, BYTE *data, DWORD *size)
{
    auto &r = registry();
    if (key != fakewin::commandKey())
        return ERROR_ACCESS_DENIED;
    if ((name && *name) || !r.valueExists)
        return ERROR_FILE_NOT_FOUND;
    const auto stored = DWORD(r.data.size());
    if (type)
        *type = r.type;
    if (!data) {
        if (size)
            *size = stored;
        return ERROR_SUCCESS;
    }
    if (r.dataReadFails)
        return ERROR_ACCESS_DENIED;
    // As with the real call, a short buffer gets the needed size back and no data.
    if (!size || *size < stored) {
        if (size)
            *size = stored;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, r.data.data(), stored);
    *size = stored;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key)
{
    if (key == fakewin::commandKey())
        --registry().keysOpen;
    return ERROR_SUCCESS;
}

HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                        LPCSTR directory, int showCommand)
{
    auto &r = registry();
    r.shellCalls.push_back({owner == nullptr, fakewin::text(operation), fakewin::text(file),
                            fakewin::text(parameters), fakewin::text(directory), showCommand,
                            r.keysOpen});
    // ShellExecute reports success by a value above 32.
    return reinterpret_cast<HINSTANCE>(std::uintptr_t(42));
}
