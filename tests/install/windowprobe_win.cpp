// windowprobe.exe, the installer test's eyes on the program's windows, read
// from Win32 as Windows tells them:
//   windowprobe launch SHOW PROGRAM  starts PROGRAM with wShowWindow SHOW (the
//                                   show request a shortcut or a starting
//                                   program passes on), waits for its main
//                                   window, describes it, restores it and
//                                   describes it again, and ends the program
//   windowprobe entry PROGRAM        starts PROGRAM, describes its main window
//                                   as started, minimised by its minimise box
//                                   and restored from its taskbar entry, then
//                                   closes the entry and says whether the
//                                   program ended ("ended=1")
//   windowprobe find TITLE           describes the visible window TITLE
//   windowprobe close TITLE          asks the window TITLE to close
// A description is one line of name=value pairs: the outer rectangle
// (GetWindowRect), the state, the screen and its work area, and the titles of
// the program's taskbar entries.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

struct Search {
    DWORD process = 0; // 0: any
    const wchar_t *title = L"Vantrelo";
    bool hiddenToo = false;
    HWND found = nullptr;
};

// The windows of a process that have a taskbar entry: visible, owned by no
// other window, and not tool windows (unless they ask for an entry).
struct Entries {
    DWORD process = 0;
    std::wstring titles;
    HWND first = nullptr;
};

BOOL CALLBACK visitEntry(HWND window, LPARAM param)
{
    auto *entries = reinterpret_cast<Entries *>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != entries->process || !IsWindowVisible(window))
        return TRUE;
    const LONG_PTR ex = GetWindowLongPtrW(window, GWL_EXSTYLE);
    const bool entry = (ex & WS_EX_APPWINDOW) || (!GetWindow(window, GW_OWNER) && !(ex & WS_EX_TOOLWINDOW));
    if (!entry)
        return TRUE;
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    if (!entries->titles.empty())
        entries->titles += L'|';
    entries->titles += title;
    if (!entries->first)
        entries->first = window;
    return TRUE;
}

Entries taskbarEntries(HWND window)
{
    Entries entries;
    GetWindowThreadProcessId(window, &entries.process);
    EnumWindows(&visitEntry, reinterpret_cast<LPARAM>(&entries));
    return entries;
}

BOOL CALLBACK visit(HWND window, LPARAM param)
{
    auto *search = reinterpret_cast<Search *>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (search->process != 0 && owner != search->process)
        return TRUE;
    if (!search->hiddenToo && !IsWindowVisible(window))
        return TRUE;
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    if (std::wcscmp(title, search->title) != 0)
        return TRUE;
    search->found = window;
    return FALSE;
}

HWND waitForWindow(Search search, DWORD limitMs)
{
    const ULONGLONG end = GetTickCount64() + limitMs;
    while (GetTickCount64() < end) {
        search.found = nullptr;
        EnumWindows(&visit, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        Sleep(100);
    }
    return nullptr;
}

// Waits until the window's rectangle and state have held for a second: the
// program places its window after the first show.
void waitUntilSettled(HWND window)
{
    RECT last{};
    UINT lastState = 0;
    int steady = 0;
    for (int i = 0; i < 300 && steady < 10; ++i) {
        Sleep(100);
        RECT r{};
        GetWindowRect(window, &r);
        const Entries entries = taskbarEntries(window);
        const UINT state = (IsZoomed(window) ? 1u : 0u) | (IsIconic(window) ? 2u : 0u) |
                           (IsWindowVisible(window) ? 4u : 0u) |
                           (entries.first && IsIconic(entries.first) ? 8u : 0u);
        if (EqualRect(&r, &last) && state == lastState)
            ++steady;
        else
            steady = 0;
        last = r;
        lastState = state;
    }
}

void describe(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(window, &placement);
    const RECT &n = placement.rcNormalPosition;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const Entries entries = taskbarEntries(window);
    std::printf("rect=%ld,%ld,%ld,%ld normal=%ld,%ld,%ld,%ld zoomed=%d iconic=%d visible=%d style=0x%08lx "
                "screen=%d,%d work=%ld,%ld,%ld,%ld entryiconic=%d entries=%ls\n",
                r.left, r.top, r.right - r.left, r.bottom - r.top, n.left, n.top, n.right - n.left, n.bottom - n.top,
                IsZoomed(window) ? 1 : 0, IsIconic(window) ? 1 : 0, IsWindowVisible(window) ? 1 : 0,
                static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE)), GetSystemMetrics(SM_CXSCREEN),
                GetSystemMetrics(SM_CYSCREEN), work.left, work.top, work.right - work.left, work.bottom - work.top,
                entries.first && IsIconic(entries.first) ? 1 : 0, entries.titles.c_str());
    std::fflush(stdout);
}

// The taskbar's orders to an entry's window, as the taskbar sends them.
void tellEntry(HWND window, WPARAM command)
{
    const Entries entries = taskbarEntries(window);
    if (entries.first)
        PostMessageW(entries.first, WM_SYSCOMMAND, command, 0);
}

int launch(int show, const wchar_t *program, bool throughEntry)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(show);
    PROCESS_INFORMATION process{};
    std::wstring commandLine = std::wstring(L"\"") + program + L"\"";
    if (!CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "cannot start the program: error %lu\n", GetLastError());
        return 1;
    }
    // The main window, hidden while the program starts, and hidden when the
    // whole application starts minimised.
    Search search;
    search.process = process.dwProcessId;
    search.hiddenToo = true;
    const HWND window = waitForWindow(search, 120000);
    int status = 0;
    if (window) {
        const ULONGLONG end = GetTickCount64() + 120000;
        while (GetTickCount64() < end && !IsWindowVisible(window)) {
            const Entries entries = taskbarEntries(window);
            if (entries.first && IsIconic(entries.first))
                break;
            Sleep(100);
        }
        waitUntilSettled(window);
        describe(window);
        if (throughEntry) {
            // Minimised by its own minimise box, restored and closed from
            // its taskbar entry.
            PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            waitUntilSettled(window);
            describe(window);
            tellEntry(window, SC_RESTORE);
            waitUntilSettled(window);
            describe(window);
            tellEntry(window, SC_CLOSE);
            const bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
            std::printf("ended=%d\n", ended ? 1 : 0);
            std::fflush(stdout);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            return ended ? 0 : 1;
        }
        // And restored, as the user restores it: through its taskbar entry
        // when the whole application was minimised.
        const Entries entries = taskbarEntries(window);
        if (!IsIconic(window) && entries.first && IsIconic(entries.first))
            ShowWindow(entries.first, SW_RESTORE);
        else
            ShowWindow(window, SW_RESTORE);
        waitUntilSettled(window);
        describe(window);
    } else {
        std::fprintf(stderr, "the program showed no window\n");
        status = 1;
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc == 4 && std::wcscmp(argv[1], L"launch") == 0)
        return launch(::_wtoi(argv[2]), argv[3], false);
    if (argc == 3 && std::wcscmp(argv[1], L"entry") == 0)
        return launch(SW_SHOWNORMAL, argv[2], true);
    if (argc == 3 && (std::wcscmp(argv[1], L"find") == 0 || std::wcscmp(argv[1], L"close") == 0)) {
        Search search;
        search.title = argv[2];
        const HWND window = waitForWindow(search, 60000);
        if (!window) {
            std::fprintf(stderr, "no visible window with that title\n");
            return 1;
        }
        if (std::wcscmp(argv[1], L"close") == 0) {
            PostMessageW(window, WM_CLOSE, 0, 0);
            return 0;
        }
        waitUntilSettled(window);
        describe(window);
        return 0;
    }
    std::fprintf(stderr, "usage: windowprobe launch SHOW PROGRAM | entry PROGRAM | find TITLE | close TITLE\n");
    return 2;
}
