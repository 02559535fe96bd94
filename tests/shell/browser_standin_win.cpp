// A stand-in browser for the Windows tests: records the command line it was
// started with, whole, as one UTF-8 line in the file that
// QUORVEL_STANDIN_LOG names. The line is written to a file of its own first
// and then moved into place, so a reader never sees half of it.
#include <windows.h>

#include <string>

int wmain()
{
    wchar_t log[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"QUORVEL_STANDIN_LOG", log, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 2;
    const wchar_t *line = GetCommandLineW();
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), bytes, nullptr, nullptr);
    text.back() = '\n';

    const std::wstring part = std::wstring(log) + L".part";
    HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != text.size() || !MoveFileExW(part.c_str(), log, MOVEFILE_REPLACE_EXISTING))
        return 4;
    return 0;
}
