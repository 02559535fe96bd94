#include "kit/webview/helper/remotewebview.h"

#include "kit/webview/helper/embeddedwindow.h"
#include "kit/webview/helper/helperconnection.h"
#include "kit/webview/helper/protocol.h"
#include "kit/webview/helper/windowowner.h"
#include "kit/webview/pagearea.h"
#include "quorvel_config.h"
#include "base/paths.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QUrl>

#include <stdexcept>

namespace quorvel {

HelperLaunch &webViewHelperSettings()
{
    static HelperLaunch settings;
    return settings;
}

QString webViewHelperPath()
{
    const QString file = QStringLiteral("quorvel-webview");
    return QFile::decodeName(rates::modulePath(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(),
                                               QUORVEL_PRIVATE_HELPERDIR, QFile::encodeName(file).toStdString())
                                 .c_str());
}

namespace {

static_assert(static_cast<int>(webview::Command::Forward) == CSC_NAVIGATEFORWARD);
static_assert(static_cast<int>(webview::Command::Back) == CSC_NAVIGATEBACK);

HelperLaunch helperLaunch()
{
    HelperLaunch launch = webViewHelperSettings();
    if (launch.program.isEmpty())
        launch.program = webViewHelperPath();
    return launch;
}

// A page view whose engine runs in the helper: the connection to the helper,
// its window embedded in ours, and what the view remembers across helpers.
class RemoteWebView final : public WebViewEngine
{
public:
    RemoteWebView(QWidget *parent, WebViewEvents *events)
        : m_area(newPageArea(parent))
        , m_events(events)
    {
        m_window = std::make_unique<EmbeddedWindow>(m_area, [this](EmbeddedWindow::Entry entry) {
            m_connection.send(webview::Enter, (entry == EmbeddedWindow::Entry::First ? webview::EnterFirst
                                                                                      : webview::EnterLast)
                                                  .toString());
        });

        HelperConnection *c = &m_connection;
        QObject::connect(c, &HelperConnection::windowNamed, m_window.get(), [this](quint64 id) {
            // Only a window the helper made itself: embedding any other would
            // pull another program's window, or one of ours, into the view.
            const qint64 owner = windowOwnerProcess(static_cast<WId>(id));
            if (owner == 0 || owner != m_connection.processId()) {
                m_connection.abandon("named a window that is not its own");
                return;
            }
            m_window->setWindow(static_cast<WId>(id));
        });
        QObject::connect(c, &HelperConnection::stopped, m_window.get(), [this] { m_window->windowGone(); });
        QObject::connect(c, &HelperConnection::focusTaken, m_window.get(), [this] { m_window->focusTaken(); });
        QObject::connect(c, &HelperConnection::keyboardPassedOn, m_window.get(),
                         [this](bool forward) { m_window->keyboardPassedOn(forward); });
        QObject::connect(c, &HelperConnection::ready, c, [this] {
            if (!m_restore.isEmpty())
                m_connection.send(webview::Navigate, QString::fromLatin1(QUrl(m_restore).toEncoded()));
            m_restore.clear();
        });
        QObject::connect(c, &HelperConnection::locationChanged, c,
                         [this](const QString &address) { m_location = address; });
        QObject::connect(c, &HelperConnection::documentCompleted, c, [this](const QString &address) {
            m_location = address;
            m_events->documentCompleted();
        });
        QObject::connect(c, &HelperConnection::commandStateChanged, c, [this](webview::Command command, bool enable) {
            m_events->commandStateChanged(static_cast<int>(command), enable);
        });
        start(false);
    }

    ~RemoteWebView() override
    {
        m_connection.stop();
        m_window.reset();
        delete m_area.data();
    }

    QWidget *widget() override { return m_area; }

    void navigate(const QString &address) override
    {
        const QString encoded = QString::fromLatin1(webview::pageAddress(address).toEncoded());
        // The helper would drop the line unread, and never answer it.
        if (webview::encode(webview::Navigate, encoded).size() > webview::LineReader::maxLine)
            throw std::runtime_error("The address is too long");
        start(false);
        m_restore.clear(); // this page, not the one shown before
        m_connection.send(webview::Navigate, encoded);
    }
    void goBack() override { command(webview::Back); }
    void goForward() override { command(webview::Forward); }
    void stop() override { command(webview::Stop); }
    void reload() override { command(webview::Reload); }
    QString locationUrl() const override { return m_location; }
    void wake() override { start(true); }

private:
    void command(QByteArrayView verb)
    {
        start(true);
        m_connection.send(verb);
    }

    // Starts a helper unless one runs. After a helper ended, the new one
    // goes back to the page the old one showed, unless it is sent elsewhere
    // before it is up.
    void start(bool restorePage)
    {
        if (m_connection.start(helperLaunch()))
            m_restore = restorePage ? m_location : QString();
    }

    QPointer<QWidget> m_area;
    WebViewEvents *m_events;
    std::unique_ptr<EmbeddedWindow> m_window;
    HelperConnection m_connection;
    QString m_location;
    // The page a new helper goes back to once it is up.
    QString m_restore;
};

} // namespace

std::unique_ptr<WebViewEngine> RemoteWebViewFactory::createView(QWidget *parent, WebViewEvents *events)
{
    return std::make_unique<RemoteWebView>(parent, events);
}

WebViewFactory &helperWebViews()
{
    static RemoteWebViewFactory views;
    return views;
}

} // namespace quorvel
