#include "kit/applicationwindow_win.h"

#include <QCoreApplication>
#include <QWidget>

#include <shobjidl.h>

namespace quorvel {

namespace {
constexpr wchar_t kClassName[] = L"QuorvelApplicationWindow";
} // namespace

ApplicationWindow::ApplicationWindow(const QString &title)
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &ApplicationWindow::windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = ::LoadIconW(instance, L"IDI_ICON1");
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.lpszClassName = kClassName;
    ::RegisterClassExW(&windowClass); // fails harmlessly when registered already
    // No size: the window itself never shows anything. Captioned and with a
    // system menu and a minimise box, it has a taskbar entry that can be
    // minimised, restored and closed.
    m_hwnd = ::CreateWindowExW(0, kClassName, reinterpret_cast<const wchar_t *>(title.utf16()),
                               WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                               ::GetSystemMetrics(SM_CXSCREEN) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                               nullptr, nullptr, instance, nullptr);
    if (!m_hwnd)
        return;
    ::SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Shown without ShowWindow: the first ShowWindow of the process takes the
    // show request the program was started with, which is the main window's.
    ::SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0,
                   SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
}

ApplicationWindow::~ApplicationWindow()
{
    if (m_hwnd) {
        ::SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(m_hwnd);
    }
}

void ApplicationWindow::own(QWidget *window)
{
    if (!m_hwnd || !window || !window->isWindow())
        return;
    m_main = reinterpret_cast<HWND>(window->winId());
    // Qt sets a window's owner from its transient parent, a window of Qt's
    // own, each time it shows the window: owned once shown.
    ::SetWindowLongPtrW(m_main, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(m_hwnd));
    // Qt asks for an entry of its own for a top-level window.
    const LONG_PTR ex = ::GetWindowLongPtrW(m_main, GWL_EXSTYLE);
    if (ex & WS_EX_APPWINDOW)
        ::SetWindowLongPtrW(m_main, GWL_EXSTYLE, ex & ~LONG_PTR(WS_EX_APPWINDOW));
    // The taskbar made the shown window's entry before it was owned.
    ITaskbarList *taskbar = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                                     reinterpret_cast<void **>(&taskbar)))) {
        if (SUCCEEDED(taskbar->HrInit()))
            taskbar->DeleteTab(m_main);
        taskbar->Release();
    }
}

void ApplicationWindow::minimize()
{
    if (m_hwnd)
        ::ShowWindow(m_hwnd, SW_SHOWMINNOACTIVE);
}

bool ApplicationWindow::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result)
{
    if (eventType != "windows_generic_MSG" || !m_main)
        return false;
    const auto *msg = static_cast<const MSG *>(message);
    // The main window's minimise box and system menu minimise the
    // application: an owned window minimised by itself would shrink to a
    // caption in the screen's corner, with no taskbar entry.
    if (msg->hwnd == m_main && msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == SC_MINIMIZE) {
        ::ShowWindow(m_hwnd, SW_MINIMIZE);
        // A posted message comes with no result to fill.
        if (result)
            *result = 0;
        return true;
    }
    return false;
}

LRESULT CALLBACK ApplicationWindow::windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *self = reinterpret_cast<ApplicationWindow *>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && self->m_main) {
        switch (message) {
        case WM_CLOSE:
            // Closing the taskbar entry closes the main window, which ends
            // the program.
            ::PostMessageW(self->m_main, WM_CLOSE, 0, 0);
            return 0;
        case WM_SIZE:
            // Minimised, the application hides the windows it owns, to be
            // shown again as they were when it is restored.
            if (wParam == SIZE_MINIMIZED)
                ::ShowOwnedPopups(hwnd, FALSE);
            else if (wParam == SIZE_RESTORED)
                ::ShowOwnedPopups(hwnd, TRUE);
            break;
        case WM_ACTIVATE:
            // The entry is activated when restored or clicked: the main
            // window takes the activation, as the window the user meets.
            if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam) && ::IsWindowVisible(self->m_main) &&
                ::IsWindowEnabled(self->m_main)) {
                ::SetActiveWindow(self->m_main);
                return 0;
            }
            break;
        default:
            break;
        }
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace quorvel
