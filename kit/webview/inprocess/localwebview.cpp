#include "kit/webview/inprocess/localwebview.h"

#include "kit/webview/engine/enginemodule.h"
#include "kit/webview/addressrules.h"
#include "kit/webview/pagearea.h"
#include "quorvel_config.h"
#include "base/modulefile.h"
#include "base/paths.h"

#include <QDBusArgument>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QTimer>

#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

#include <dlfcn.h>
#include <unistd.h>

namespace quorvel {

bool windowSystemEmbedsForeignWindows()
{
    const QString platform = QGuiApplication::platformName();
    return platform == u"xcb" || platform == u"windows";
}

bool screenReaderActive()
{
    // Asked for by hand, as the toolkit's bridge itself honours it.
    if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        return true;
    // The bus's "enabled" flag is on by default on Debian desktops whether or
    // not anyone listens, so only a running screen reader's flag counts: it
    // alone pays for the engine in this process.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QString launcher = QStringLiteral("org.a11y.Bus");
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(launcher))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(launcher, QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return false;
    return qdbus_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

QString webEngineModulePath()
{
    return QFile::decodeName(rates::modulePath(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(),
                                               QUORVEL_PRIVATE_LIBDIR, webEngineModuleFileName)
                                 .c_str());
}

void prepareLocalWebEngine()
{
    // On Linux this version of the engine builds no accessible tree of its
    // pages unless told to; told to, it builds one while assistive
    // technology is active, and only then.
    if (std::getenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY") == nullptr)
        ::setenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1", 1);
    if (::geteuid() == 0 && std::getenv("QTWEBENGINE_DISABLE_SANDBOX") == nullptr)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
}

namespace {

struct ModuleCloser {
    void operator()(void *handle) const noexcept { ::dlclose(handle); }
};
using ModuleHandle = std::unique_ptr<void, ModuleCloser>;

// While it lives, one message the engine prints as it loads is dropped: it
// asks for an OpenGL context shared from the application object's start,
// which the module does without on purpose (see enginemodule.cpp). All other
// messages pass on.
class EngineLoadMessages
{
public:
    EngineLoadMessages() { s_previous = qInstallMessageHandler(&filter); }
    ~EngineLoadMessages() { qInstallMessageHandler(s_previous); }
    EngineLoadMessages(const EngineLoadMessages &) = delete;
    EngineLoadMessages &operator=(const EngineLoadMessages &) = delete;

private:
    static void filter(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg && message.startsWith(u"Qt WebEngine seems to be initialized from a plugin"))
            return;
        if (s_previous)
            s_previous(type, context, message);
    }

    static inline QtMessageHandler s_previous = nullptr;
};

// The module's entry point, the module loaded on the first call. Once
// loaded, it stays (RTLD_NODELETE, whatever becomes of the handle): the engine
// it brings in keeps threads and state for the rest of the run, and
// unmapping it would pull the code from under them. A failed load is tried
// again at the next view.
WebEngineModuleEntry moduleEntry()
{
    static WebEngineModuleEntry entry = nullptr;
    if (entry)
        return entry;
    const QByteArray path = QFile::encodeName(webEngineModulePath());
    try {
        rates::checkModuleFile(path.toStdString());
    } catch (const std::exception &e) {
        qWarning("The web engine could not be loaded: %s", e.what());
        return nullptr;
    }
    const ModuleHandle module(::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    if (!module) {
        const char *reason = ::dlerror();
        qWarning("The web engine could not be loaded: %s", reason ? reason : "unknown reason");
        return nullptr;
    }
    entry = reinterpret_cast<WebEngineModuleEntry>(::dlsym(module.get(), webEngineModuleEntry));
    if (!entry)
        qWarning("Not the web engine module: %s", path.constData());
    return entry;
}

// A page view whose engine comes up once its empty area has been painted:
// starting the engine holds the program up for about a second, and the news
// window shows first, with a word on what is coming, rather than nothing at
// all in that time. A window closed before then starts no engine. Until the
// engine is up, the address of the last navigation waits; the other commands
// have no page to act on. Where the engine cannot be loaded the area stays
// empty.
class LocalWebView final : public QObject, public WebViewEngine
{
public:
    LocalWebView(QWidget *parent, WebViewEvents *events)
        : m_area(newPageArea(parent))
        , m_events(events)
    {
        m_starting = new QLabel(QStringLiteral("Starting the web view\u2026"), m_area);
        m_starting->setAlignment(Qt::AlignCenter);
        m_starting->setTextFormat(Qt::PlainText);
        m_area->layout()->addWidget(m_starting);
        m_area->installEventFilter(this);
    }

    ~LocalWebView() override
    {
        m_engine.reset();
        delete m_area.data();
    }

    QWidget *widget() override { return m_area; }

    void navigate(const QString &address) override
    {
        // The same rules, and the same failures, whether the engine is up or not.
        (void)webview::pageAddress(address);
        if (m_engine)
            m_engine->navigate(address);
        else
            m_pending = address;
    }
    void goBack() override { if (m_engine) m_engine->goBack(); }
    void goForward() override { if (m_engine) m_engine->goForward(); }
    void stop() override { if (m_engine) m_engine->stop(); }
    void reload() override { if (m_engine) m_engine->reload(); }
    QString locationUrl() const override { return m_engine ? m_engine->locationUrl() : QString(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_area && event->type() == QEvent::Paint && !m_tried && !m_startQueued) {
            // After this paint has reached the screen.
            m_startQueued = true;
            QTimer::singleShot(0, this, [this] {
                m_startQueued = false;
                if (m_area && m_area->isVisible())
                    start();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void start()
    {
        m_tried = true;
        const EngineLoadMessages quiet;
        const WebEngineModuleEntry entry = moduleEntry();
        m_starting->hide();
        if (!entry)
            return;
        m_engine.reset(entry(m_area, m_events));
        if (!m_engine)
            return;
        QWidget *view = m_engine->widget();
        m_area->layout()->addWidget(view);
        const bool hadFocus = m_area->hasFocus();
        m_area->setFocusProxy(view);
        view->show();
        if (hadFocus)
            view->setFocus();
        if (!m_pending.isEmpty())
            m_engine->navigate(std::exchange(m_pending, QString()));
    }

    QPointer<QWidget> m_area;
    QLabel *m_starting;
    WebViewEvents *m_events;
    std::unique_ptr<WebViewEngine> m_engine;
    QString m_pending;
    bool m_startQueued = false;
    bool m_tried = false;
};

} // namespace

std::unique_ptr<WebViewEngine> LocalWebViewFactory::createView(QWidget *parent, WebViewEvents *events)
{
    return std::make_unique<LocalWebView>(parent, events);
}

WebViewFactory &inProcessWebViews()
{
    static LocalWebViewFactory views;
    return views;
}

} // namespace quorvel
