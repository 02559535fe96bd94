// quorvel-webview: the browser control's page view. The program starts it with
// pipes on its standard input and output, embeds the window whose id it
// prints, and drives it with the messages of protocol.h. It ends when
// its input closes, which is also what happens when the program is killed.

#include "kit/webview/engine/enginepage.h"
#include "kit/webview/helper/protocol.h"

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QSocketNotifier>
#include <QWindow>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#if QUORVEL_HELPER_XCB
#include "kit/webview/helper/xcbfocus.h"

#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include <fcntl.h>
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif
#include <unistd.h>

namespace {

using namespace quorvel;

// The messages go out on a descriptor of their own: whatever the engine or a
// library prints on standard output must not end up in the channel.
int takeChannel()
{
    const int channel = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (channel >= 0)
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    return channel;
}

// The engine hands the keyboard on through focusNextPrevChild when Tab goes
// past the page's last element or Shift+Tab past its first. Our view is a
// window of its own, with nothing to hand it to: the program's controls
// around the page take it.
class PageView final : public QWebEngineView
{
public:
    explicit PageView(std::function<void(bool)> passOn)
        : m_passOn(std::move(passOn))
    {
    }

protected:
    bool focusNextPrevChild(bool next) override
    {
        m_passOn(next);
        return true;
    }

private:
    std::function<void(bool)> m_passOn;
};

class Helper : public QObject, private QAbstractNativeEventFilter
{
public:
    explicit Helper(int channel)
        : m_channel(channel)
        , m_view([this](bool next) { send(webview::Leave, (next ? webview::LeaveNext : webview::LeavePrevious).toString()); })
        , m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        QObject::connect(&m_view, &QWebEngineView::urlChanged, &m_view,
                         [this](const QUrl &url) { send(webview::Location, webview::reportedAddress(url.toString())); });
        reportPageStates(
            m_view,
            [this](bool forward, bool on) { state(forward ? webview::Command::Forward : webview::Command::Back, on); },
            [this] { send(webview::Complete, webview::reportedAddress(m_view.url().toString())); });
        QObject::connect(&m_input, &QSocketNotifier::activated, &m_view, [this] { readInput(); });
        qApp->installEventFilter(this);
        qApp->installNativeEventFilter(this);

        // Shown at once, but where nothing can see it and no window manager
        // frames it: the program takes the window into its own as soon as it
        // learns its id, and a window only paints once it is shown.
        m_view.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        m_view.setAttribute(Qt::WA_ShowWithoutActivating);
        m_view.setGeometry(-20000, -20000, 400, 300);
        m_view.show();
        sendWindow();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QWindow *window = m_view.windowHandle();
        if (watched == &m_view && event->type() == QEvent::WinIdChange) {
            // The engine's drawing surface needs another kind of native
            // window than the one first made, and the toolkit replaces it: the
            // program must embed the new one.
            sendWindow();
            return QObject::eventFilter(watched, event);
        }
        if (watched == static_cast<QObject *>(window) &&
            (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
            const bool in = event->type() == QEvent::FocusIn;
            if (in && m_entry != Qt::NoFocusReason)
                // Once the toolkit gave the page its focus back as it was.
                QMetaObject::invokeMethod(this, [this] { enterPage(); }, Qt::QueuedConnection);
            else if (!in)
                m_entry = Qt::NoFocusReason;
        }
        if (event->type() == QEvent::MouseButtonPress && watched == static_cast<QObject *>(window)) {
            // A click picks its own element.
            m_entry = Qt::NoFocusReason;
            // A click into the page takes the keyboard, as it does in a
            // window of one's own: no window manager gives it to a window
            // inside another program's. The program is told, so that its own
            // controls take the keyboard back when clicked.
            takeKeyboard();
            send(webview::Focus);
        }
        return QObject::eventFilter(watched, event);
    }

    // The toolkit reports the loss of the keyboard only a moment later, in
    // case it comes straight back; the window must stop taking keys at once:
    // a key typed meanwhile with the pointer over the page would come here
    // instead of to the program's control that has the keyboard now.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
#if QUORVEL_HELPER_XCB
        const std::optional<XcbFocusChange> focus = xcbFocusChange(eventType, message);
        if (focus && focus->window == static_cast<xcb_window_t>(m_view.internalWinId()) &&
            focus->detail != XCB_NOTIFY_DETAIL_POINTER)
            selectKeys(focus->in);
#else
        Q_UNUSED(eventType);
        Q_UNUSED(message);
#endif
        return false;
    }

private:
    // Under X11 a key goes to the window under the pointer when that window
    // lies inside the one that has the keyboard: with the program's window
    // focused and the pointer resting on the page, keys typed into the
    // program's address box would come here. While the page does not have
    // the keyboard its window does not take keys, so they pass on to the
    // program's window, which holds ours.
    void selectKeys(bool on)
    {
#if QUORVEL_HELPER_XCB
        auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        const auto window = static_cast<xcb_window_t>(m_view.internalWinId());
        if (!x11 || window == 0)
            return;
        xcb_connection_t *connection = x11->connection();
        const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr),
            &std::free);
        if (!attributes)
            return;
        constexpr uint32_t keys = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
        const uint32_t mask = on ? attributes->your_event_mask | keys : attributes->your_event_mask & ~keys;
        xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
#else
        Q_UNUSED(on);
#endif
    }

    // Under X11 the request goes out now and without the toolkit's last
    // event time: the click's time may be older than the program's last
    // focus change, and a request that old is ignored. The keyboard is ours
    // before the program hears of the click.
    void takeKeyboard()
    {
        selectKeys(true);
#if QUORVEL_HELPER_XCB
        if (auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(m_view.winId()),
                                XCB_CURRENT_TIME);
            xcb_flush(x11->connection());
            return;
        }
#endif
        m_view.windowHandle()->requestActivate();
    }

    // The program gave us the keyboard for a Tab or Shift+Tab: the engine
    // moves to the page's first or last element only on a focus that arrives
    // for that reason, so the focus the page kept is let go first.
    void enterPage()
    {
        const Qt::FocusReason reason = m_entry;
        if (reason == Qt::NoFocusReason || !m_view.isActiveWindow())
            return; // the keyboard has not come yet, or went elsewhere
        m_entry = Qt::NoFocusReason;
        QWidget *page = &m_view;
        while (page->focusProxy())
            page = page->focusProxy();
        page->clearFocus();
        page->setFocus(reason);
    }

    void sendWindow()
    {
        const WId id = m_view.internalWinId();
        if (id != 0 && id != m_sentWindow) {
            m_sentWindow = id;
            // A new window takes keys until told otherwise.
            selectKeys(m_view.windowHandle() && m_view.windowHandle()->isActive());
            send(webview::Window, QString::number(id));
        }
    }

    void state(webview::Command command, bool enable)
    {
        send(webview::State, webview::encodeState(command, enable));
    }

    void send(QByteArrayView verb, const QString &argument = {})
    {
        const QByteArray line = webview::encode(verb, argument);
        qsizetype written = 0;
        while (written < line.size()) {
            const ssize_t n = ::write(m_channel, line.constData() + written, line.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // The program is gone.
                QCoreApplication::exit(0);
                return;
            }
            written += n;
        }
    }

    void readInput()
    {
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            m_input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        m_reader.append(QByteArrayView(buffer, n));
        while (const std::optional<QByteArray> line = m_reader.next()) {
            if (const std::optional<webview::Message> message = webview::decode(*line))
                carryOut(*message);
        }
    }

    void carryOut(const webview::Message &m)
    {
        if (m.verb == webview::Navigate)
            m_view.load(QUrl::fromEncoded(m.argument.toUtf8()));
        else if (m.verb == webview::Back)
            m_view.back();
        else if (m.verb == webview::Forward)
            m_view.forward();
        else if (m.verb == webview::Stop)
            m_view.stop();
        else if (m.verb == webview::Reload)
            m_view.reload();
        else if (m.verb == webview::Enter) {
            m_entry = m.argument == webview::EnterFirst  ? Qt::TabFocusReason
                      : m.argument == webview::EnterLast ? Qt::BacktabFocusReason
                                                         : Qt::NoFocusReason;
            // The keyboard may be here already, or come in a moment.
            enterPage();
        }

        send(webview::Done);
    }

    int m_channel;
    WId m_sentWindow = 0;
    // How the page is to take the keyboard the program is handing over.
    Qt::FocusReason m_entry = Qt::NoFocusReason;
    PageView m_view;
    QSocketNotifier m_input;
    webview::LineReader m_reader;
};

// The toolkit's and the engine's own messages (the OpenGL the platform does
// not offer, the engine's set-up, a missing runtime folder) say nothing a
// user of the program can act on, and they would bury, on the standard error
// the helper shares with the program, the program's own word on why a
// download failed. They are dropped unless asked for: whoever sets Qt's
// logging rules (QT_LOGGING_RULES, QT_LOGGING_CONF) gets them as the rules
// say. A fatal message still goes out as the toolkit ends the process.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "quorvel-webview: %s\n", qUtf8Printable(message));
        std::fflush(stderr);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES") && !qEnvironmentVariableIsSet("QT_LOGGING_CONF"))
        qInstallMessageHandler(&quietMessages);
#ifdef Q_OS_LINUX
    // Killed when the program dies, however it dies: closing our input is
    // not enough when we are stopped, or too busy to read it. The engine's
    // own processes end when they lose us.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The program may have ended before that took effect.
    if (::getppid() == 1)
        return 1;
#endif
    const int channel = takeChannel();
    if (channel < 0) {
        std::perror("quorvel-webview");
        return 1;
    }
    // The engine draws with OpenGL and needs its context shared from the start.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The pages shown need no GPU, and with Mesa's software OpenGL the view
    // crashed when its embedded window was resized and hidden in quick
    // succession: the page is drawn in software. The engine would still make
    // an OpenGL context that nothing then uses, at the cost of loading Mesa
    // and LLVM (a third of a second and some 60 MiB), unless the X11 platform
    // is told to offer no OpenGL at all. Whoever chose a renderer keeps it,
    // and the OpenGL that goes with it.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        qputenv("QT_QUICK_BACKEND", "software");
        if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
            qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
    // The engine's own sandbox cannot start for the superuser, and the engine
    // then refuses to run at all; for the superuser alone it is switched off.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    Helper helper(channel);
    return QApplication::exec();
}
