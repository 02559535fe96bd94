#include "kit/systemwebview_win.h"

#include "kit/browsercontrol_win.h"
#include "kit/errorreport.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>

#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace quorvel {

namespace {

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

// The messages of the control's windows, seen before they are dispatched:
// keys go through the control first, as its container must let them, and a
// click into the control moves our own idea of the focus there too (the
// toolkit does not see the keyboard go into a window it did not make).
class ControlMessages final : public QAbstractNativeEventFilter
{
public:
    ControlMessages(BrowserControl &control, QWidget *area)
        : m_control(control)
        , m_area(area)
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
            case QEvent::Show:
                fit();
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
            m_messages = std::make_unique<ControlMessages>(*m_control, m_area);
            fit();
            if (m_area->hasFocus())
                m_control->focus();
        } catch (const std::exception &e) {
            m_messages.reset();
            m_control.reset();
            qWarning("The web browser control could not be made: %s", e.what());
        }
    }

    // The control fills the area's native window.
    void fit()
    {
        RECT bounds{};
        GetClientRect(reinterpret_cast<HWND>(m_area->winId()), &bounds);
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
    std::unique_ptr<BrowserControl> m_control;
    std::unique_ptr<ControlMessages> m_messages;
};

} // namespace

std::unique_ptr<WebViewEngine> SystemWebViewFactory::createView(QWidget *parent, WebViewEvents *events)
{
    return std::make_unique<SystemWebView>(parent, events);
}

} // namespace quorvel
