#include <QMargins>
#include <QWidget>
#include <QWindow>

#include <windows.h>

namespace quorvel {

// Qt's frame of a top-level window leaves out the resize borders that
// Windows counts as part of the window (invisible ones since Windows 10) and
// takes them as the same for every border style. The frame is read from the
// native window itself: the window rectangle around the client area.
QMargins nativeOuterFrameMargins(const QWidget *window)
{
    if (!window->isWindow())
        return {};
    const QWindow *handle = window->windowHandle();
    if (!handle || !handle->handle())
        return {};
    const auto hwnd = reinterpret_cast<HWND>(handle->winId());
    RECT outer{};
    RECT client{};
    POINT origin{0, 0};
    if (!::GetWindowRect(hwnd, &outer) || !::GetClientRect(hwnd, &client) || !::ClientToScreen(hwnd, &origin))
        return {};
    // A minimised window has no frame around a client area of its own.
    if (::IsIconic(hwnd))
        return {};
    return {int(origin.x - outer.left), int(origin.y - outer.top), int(outer.right - (origin.x + client.right)),
            int(outer.bottom - (origin.y + client.bottom))};
}

} // namespace quorvel
