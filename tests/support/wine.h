#pragma once

// Whether the Windows tests run under Wine rather than on Windows, for the
// few things Wine does differently and a test can only skip there.

#ifdef _WIN32
#include <windows.h>
#endif

namespace testsupport {

inline bool runningUnderWine()
{
#ifdef _WIN32
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

} // namespace testsupport
