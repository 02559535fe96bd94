#include "kit/windowowner.h"

#include <windows.h>

namespace quorvel {

qint64 windowOwnerProcess(WId window)
{
    DWORD process = 0;
    if (window == 0 || GetWindowThreadProcessId(reinterpret_cast<HWND>(window), &process) == 0)
        return 0;
    return process;
}

} // namespace quorvel
