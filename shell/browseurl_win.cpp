// Opens an address in the program that the HTML file type's "open" verb
// names in the registry, rather than handing the address to the shell's own
// address handling.
#include "shell/browseurl.h"
#include "shell/registeredbrowser.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace shell::detail {

namespace {

struct KeyClose {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using KeyPtr = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyClose>;

// Reads the default value of key as text, the way the framework's registry
// reader does: missing or zero-sized reads as empty; a value that is not
// text, or whose data cannot be fetched once its size is known, is an error
// named after the (empty) value name.
std::string readDefaultText(HKEY key)
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, "", nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return {};

    std::vector<char> data(size);
    if (RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size)
        != ERROR_SUCCESS)
        throw std::runtime_error("Echec à l'obtention des données pour ''");
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw std::runtime_error("Type de données incorrect pour ''");

    // Stored text need not end in a NUL, and may hold more after one; the
    // command is what stands before the first. Environment references in
    // REG_EXPAND_SZ values are left as stored.
    std::string text(data.data(), size);
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    return text;
}

std::string registeredHtmlCommand()
{
    HKEY opened = nullptr;
    // Query rights only: the key is read, never created or changed.
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "htmlfile\\shell\\open\\command", 0, KEY_QUERY_VALUE,
                      &opened)
        != ERROR_SUCCESS)
        return {};
    const KeyPtr key(opened);
    return readDefaultText(key.get());
}

} // namespace

bool openInRegisteredBrowser(const std::string &address)
{
    const std::string command = registeredHtmlCommand();
    if (command.empty())
        return false;
    const std::optional<std::string> program = programOfCommandLine(command);
    if (!program)
        return false;
    // The address is the whole parameter text, passed as given; whatever the
    // registered command line held after the program is dropped. The outcome
    // of the start is not looked at.
    ShellExecuteA(nullptr, "open", program->c_str(), address.c_str(), nullptr, SW_SHOW);
    return true;
}

} // namespace shell::detail
