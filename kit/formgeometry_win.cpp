#include <QMargins>
#include <QRect>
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

void setNativeRestoredOuterGeometry(QWidget *window, const QRect &outer)
{
    const QWindow *handle = window->windowHandle();
    if (!window->isWindow() || !handle || !handle->handle())
        return;
    const auto hwnd = reinterpret_cast<HWND>(handle->winId());
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!::GetWindowPlacement(hwnd, &placement))
        return;
    // In the work area's coordinates, which start beside a taskbar at the
    // top or the left of the screen.
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    placement.rcNormalPosition = {LONG(outer.left() - work.left), LONG(outer.top() - work.top),
                                  LONG(outer.left() + outer.width() - work.left),
                                  LONG(outer.top() + outer.height() - work.top)};
    placement.flags = 0;
    ::SetWindowPlacement(hwnd, &placement);
}

} // namespace quorvel
