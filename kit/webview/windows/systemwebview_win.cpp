#include "kit/webview/windows/systemwebview_win.h"

#include "kit/webview/windows/browsercontrol_win.h"
#include "kit/errorreport.h"
#include "kit/webview/pagearea.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include <windows.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace quorvel {

namespace {

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

struct WindowDestroyer {
    void operator()(HWND window) const noexcept { DestroyWindow(window); }
};
using WindowHandle = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

// The messages of the control's windows, seen before they are dispatched:
// keys go through the control first, as its container must let them, and a
// click into the control moves our own idea of the focus there too (the
// toolkit does not see the keyboard go into a window it did not make).
class ControlMessages final : public QAbstractNativeEventFilter
{
public:
    ControlMessages(BrowserControl &control, QWidget *area, std::function<void()> hostGoing)
        : m_control(control)
        , m_area(area)
        , m_hostGoing(std::move(hostGoing))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ControlMessages() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    ControlMessages(const ControlMessages &) = delete;
    ControlMessages &operator=(const ControlMessages &) = delete;

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "windows_generic_MSG" || !m_area)
            return false;
        MSG *msg = static_cast<MSG *>(message);
        const HWND window = m_control.window();
        // While its parent is being destroyed, the control's window still
        // exists; once the parent is gone it is gone too.
        if (msg->message == WM_DESTROY && msg->hwnd && msg->hwnd == GetParent(window)) {
            m_hostGoing();
            return false;
        }
        if (!msg->hwnd || (msg->hwnd != window && !IsChild(window, msg->hwnd)))
            return false;
        switch (msg->message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (!m_area->hasFocus())
                m_area->setFocus(Qt::MouseFocusReason);
            return false;
        case WM_KEYDOWN:
            if (m_control.translateKey(msg))
                return true;
            if (msg->wParam == VK_TAB && !(GetKeyState(VK_CONTROL) & 0x8000) && !(GetKeyState(VK_MENU) & 0x8000)) {
                // The control is done with Tab: the page's last (or first)
                // element had it. The keyboard goes on to our next control.
                passOn(!(GetKeyState(VK_SHIFT) & 0x8000));
                return true;
            }
            return false;
        default:
            return m_control.translateKey(msg);
        }
    }

private:
    void passOn(bool forward)
    {
        if (!m_area->hasFocus())
            m_area->setFocus(Qt::OtherFocusReason);
        QKeyEvent tab(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                      forward ? Qt::NoModifier : Qt::ShiftModifier);
        QCoreApplication::sendEvent(m_area, &tab);
    }

    BrowserControl &m_control;
    QPointer<QWidget> m_area;
    std::function<void()> m_hostGoing;
};

// The adaptor between the news window's control and the system's browser
// control: the page area, the control in it, the control's events passed on,
// and its place and keyboard following the area's.
class SystemWebView final : public QObject, public WebViewEngine, private BrowserEvents
{
public:
    SystemWebView(QWidget *parent, WebViewEvents *events)
        : m_area(newPageArea(parent))
        , m_events(events)
    {
        // A native window of its own for the control to live in, without
        // making every widget above it native too.
        m_area->setAttribute(Qt::WA_DontCreateNativeAncestors);
        m_area->setAttribute(Qt::WA_NativeWindow);
        m_area->installEventFilter(this);
        create();
    }

    ~SystemWebView() override
    {
        m_messages.reset();
        m_control.reset();
        delete m_area.data();
    }

    QWidget *widget() override { return m_area; }

    void navigate(const QString &address) override
    {
        if (m_control)
            m_control->navigate(wide(address));
    }
    void goBack() override
    {
        if (m_control)
            m_control->goBack();
    }
    void goForward() override
    {
        if (m_control)
            m_control->goForward();
    }
    void stop() override
    {
        if (m_control)
            m_control->stop();
    }
    void reload() override
    {
        if (m_control)
            m_control->refresh();
    }
    QString locationUrl() const override
    {
        return m_control ? QString::fromStdWString(m_control->locationUrl()) : QString();
    }
    // A control that could not be made is tried again at the next need.
    void wake() override
    {
        if (!m_control)
            create();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_area && m_control) {
            switch (event->type()) {
            case QEvent::Resize:
                fit();
                break;
            case QEvent::Show:
                rehost();
                fit();
                break;
            case QEvent::WinIdChange:
                if (m_area->internalWinId())
                    rehost();
                else // made again once the toolkit is done replacing windows
                    QTimer::singleShot(0, m_area, [this] {
                        if (m_control)
                            m_area->winId();
                    });
                break;
            case QEvent::FocusIn:
                m_control->focus();
                break;
            case QEvent::FocusOut:
                keyboardOut();
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Without the control the area stays empty; standard error says why.
    void create()
    {
        try {
            const HWND host = reinterpret_cast<HWND>(m_area->winId());
            m_control = std::make_unique<BrowserControl>(host, static_cast<BrowserEvents *>(this));
            m_messages = std::make_unique<ControlMessages>(*m_control, m_area, [this] { park(); });
            fit();
            if (m_area->hasFocus())
                m_control->focus();
        } catch (const std::exception &e) {
            m_messages.reset();
            m_control.reset();
            qWarning("The web browser control could not be made: %s", e.what());
        }
    }

    // The toolkit replaces the native windows of a window whose kind it
    // changes, the area's with them, and the control's window would be
    // destroyed as the area's child. It waits in a hidden window of its own
    // until the area has its new one.
    void park()
    {
        if (!m_parking)
            m_parking.reset(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                            GetModuleHandleW(nullptr), nullptr));
        if (m_parking)
            m_control->setHost(m_parking.get());
        else
            qWarning("The web browser control will be lost with its window: no window to keep it in");
    }

    void rehost()
    {
        const HWND host = reinterpret_cast<HWND>(m_area->internalWinId());
        if (!m_control || !host || GetParent(m_control->window()) == host)
            return;
        m_control->setHost(host);
        fit();
        if (m_area->hasFocus())
            m_control->focus();
    }

    // The control fills the area's native window. Its size is the toolkit's:
    // a window being shown reports its new size before the toolkit hands that
    // size to the native window.
    void fit()
    {
        const QSize size = m_area->size() * m_area->devicePixelRatio();
        const RECT bounds{0, 0, size.width(), size.height()};
        m_control->setBounds(bounds);
    }

    // Our focus went from the area to another of our controls: the keyboard
    // leaves the control's windows for ours. When it went to another program,
    // the system has moved it already.
    void keyboardOut()
    {
        const HWND focused = GetFocus();
        const HWND window = m_control->window();
        if (focused && (focused == window || IsChild(window, focused)))
            SetFocus(reinterpret_cast<HWND>(m_area->window()->winId()));
    }

    void commandStateChanged(long command, bool enable) noexcept override
    {
        runReported([&] { m_events->commandStateChanged(static_cast<int>(command), enable); });
    }
    void documentCompleted() noexcept override
    {
        runReported([&] { m_events->documentCompleted(); });
    }

    QPointer<QWidget> m_area;
    WebViewEvents *m_events;
    WindowHandle m_parking;
    std::unique_ptr<BrowserControl> m_control;
    std::unique_ptr<ControlMessages> m_messages;
};

} // namespace

std::unique_ptr<WebViewEngine> SystemWebViewFactory::createView(QWidget *parent, WebViewEvents *events)
{
    return std::make_unique<SystemWebView>(parent, events);
}

WebViewFactory &systemWebViews()
{
    static SystemWebViewFactory views;
    return views;
}

} // namespace quorvel
