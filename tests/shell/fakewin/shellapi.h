#pragma once
// Stand-in for the shell's start request; see windows.h here.

#include "windows.h"

HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                        LPCSTR directory, int showCommand);
