#include "kit/remotewebview.h"

#include "kit/webviewprotocol.h"
#include "quorvel_config.h"
#include "rates/ratesfile.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace quorvel {

WebViewHelperSettings &webViewHelperSettings()
{
    static WebViewHelperSettings settings;
    return settings;
}

QString webViewHelperPath()
{
#ifdef Q_OS_WIN
    const QString file = QStringLiteral("quorvel-webview.exe");
#else
    const QString file = QStringLiteral("quorvel-webview");
#endif
    return QFile::decodeName(rates::modulePath(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(),
                                               QUORVEL_PRIVATE_LIBDIR, QFile::encodeName(file).toStdString())
                                 .c_str());
}

namespace {

class RemoteWebView final : public QObject, public WebViewEngine
{
public:
    RemoteWebView(QWidget *parent, WebViewEvents *events)
        : m_area(new QWidget(parent))
        , m_events(events)
    {
        // What shows while there is no page, or no helper.
        m_area->setAutoFillBackground(true);
        QPalette palette = m_area->palette();
        palette.setColor(QPalette::Window, Qt::white);
        m_area->setPalette(palette);
        m_area->setFocusPolicy(Qt::StrongFocus);
        auto *layout = new QVBoxLayout(m_area);
        layout->setContentsMargins(0, 0, 0, 0);

        m_watchdog.setSingleShot(true);
        connect(&m_watchdog, &QTimer::timeout, this, [this] {
            // Hung: end it. Its end is handled like any other.
            if (m_helper) {
                qWarning("The web view's helper did not answer in time and is ended");
                m_helper->kill();
            }
        });
        // The keyboard sits in the helper's window once the page has it; the
        // toolkit does not take it back when one of our own controls takes
        // the focus, so that is done here.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
            if (m_area && old && old == m_container && now && now->window() == m_area->window()) {
                if (QWindow *top = now->window()->windowHandle())
                    top->requestActivate();
            }
        });
        m_area->installEventFilter(this);
        start(false);
    }

    ~RemoteWebView() override
    {
        if (m_area)
            m_area->removeEventFilter(this);
        if (m_helper) {
            m_helper->disconnect(this);
            // Closing its input asks it to end; it gets a moment before it is
            // made to.
            m_helper->closeWriteChannel();
            if (!m_helper->waitForFinished(1500)) {
                m_helper->kill();
                m_helper->waitForFinished(1000);
            }
        }
        delete m_area.data();
    }

    QWidget *widget() override { return m_area; }

    void navigate(const QString &address) override
    {
        const QUrl url = webview::pageAddress(address);
        start(false);
        m_restore.clear(); // this page, not the one shown before
        send(webview::Navigate, QString::fromLatin1(url.toEncoded()));
    }
    void goBack() override { command(webview::Back); }
    void goForward() override { command(webview::Forward); }
    void stop() override { command(webview::Stop); }
    void reload() override { command(webview::Reload); }
    QString locationUrl() const override { return m_location; }
    void wake() override { start(true); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_area && m_helper) {
            if (event->type() == QEvent::Hide && m_container)
                detach(false);
            else if (event->type() == QEvent::Show)
                // Once the show is through: our native window may be new.
                QMetaObject::invokeMethod(
                    this, [this] { if (m_helper && m_area && m_area->isVisible()) attach(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void command(QByteArrayView verb)
    {
        start(true);
        send(verb);
    }

    // Starts a helper unless one runs. After a helper ended, the new one
    // goes back to the page the old one showed, if it is not about to be
    // sent elsewhere.
    void start(bool restorePage)
    {
        if (m_helper) {
            // One that died a moment ago may not have been noticed yet.
            m_helper->waitForFinished(0);
            if (m_helper)
                return;
        }
        const WebViewHelperSettings &settings = webViewHelperSettings();
        m_helper = new QProcess(this);
        m_helper->setProgram(settings.program.isEmpty() ? webViewHelperPath() : settings.program);
        m_helper->setArguments(settings.arguments);
        // Its diagnostics go where the program's go.
        m_helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(m_helper, &QProcess::readyReadStandardOutput, this, &RemoteWebView::readHelper);
        connect(m_helper, &QProcess::finished, this, &RemoteWebView::helperEnded);
        connect(m_helper, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                helperEnded();
        });
        m_reader = {};
        m_unanswered = 0;
        m_ready = false;
        m_waiting.clear();
        m_restore = restorePage ? m_location : QString();
        m_watchdog.start(settings.startTimeoutMs);
        m_helper->start();
    }

    void send(QByteArrayView verb, const QString &argument = {})
    {
        const QByteArray line = webview::encode(verb, argument);
        ++m_unanswered;
        if (!m_ready) {
            // Said once the helper is up.
            m_waiting += line;
            return;
        }
        m_helper->write(line);
        if (!m_watchdog.isActive())
            awaitAnswer();
    }

    // The next answer has its own time to come.
    void awaitAnswer() { m_watchdog.start(webViewHelperSettings().answerTimeoutMs); }

    void readHelper()
    {
        if (!m_helper)
            return;
        m_reader.append(m_helper->readAllStandardOutput());
        while (const std::optional<QByteArray> line = m_reader.next()) {
            if (const std::optional<webview::Message> message = webview::decode(*line))
                take(*message);
            if (!m_helper)
                return;
        }
        if (m_reader.overflowed())
            m_helper->kill();
    }

    void take(const webview::Message &m)
    {
        if (m.verb == webview::Window) {
            embed(m.argument);
        } else if (m.verb == webview::Done) {
            m_unanswered = std::max(0, m_unanswered - 1);
            if (m_unanswered == 0)
                m_watchdog.stop();
            else
                awaitAnswer();
        } else if (m.verb == webview::Location) {
            m_location = m.argument;
        } else if (m.verb == webview::Complete) {
            m_location = m.argument;
            m_events->documentCompleted();
        } else if (m.verb == webview::Focus) {
            if (m_container && !m_container->hasFocus())
                m_container->setFocus(Qt::MouseFocusReason);
        } else if (m.verb == webview::State) {
            const QStringList parts = m.argument.split(u' ');
            if (parts.size() == 2)
                m_events->commandStateChanged(parts[0].toInt(), parts[1] == u'1');
        }
    }

    // The helper's window is ready. It is taken into ours while ours is
    // shown. The helper names a new one when its toolkit replaced the first.
    void embed(const QString &id)
    {
        bool ok = false;
        const WId wid = id.toULongLong(&ok);
        if (!ok || wid == 0 || !m_area) {
            m_helper->kill();
            return;
        }
        if (m_container)
            detach(wid != m_windowId);
        m_windowId = wid;
        if (m_area->isVisible())
            attach();
        if (m_ready)
            return;
        m_ready = true;
        m_watchdog.stop();
        if (!m_restore.isEmpty()) {
            m_waiting.prepend(webview::encode(webview::Navigate, QString::fromLatin1(QUrl(m_restore).toEncoded())));
            ++m_unanswered;
            m_restore.clear();
        }
        if (!m_waiting.isEmpty()) {
            m_helper->write(m_waiting);
            m_waiting.clear();
            awaitAnswer();
        }
    }

    void attach()
    {
        if (m_container || m_windowId == 0)
            return;
        m_foreign = QWindow::fromWinId(m_windowId);
        m_container = QWidget::createWindowContainer(m_foreign, m_area);
        m_container->setFocusPolicy(Qt::StrongFocus);
        m_area->layout()->addWidget(m_container);
        m_area->setFocusProxy(m_container);
        m_container->show();
    }

    // Lets go of the helper's window. While it lives it is first put back
    // on its own, out of sight: a window inside ours is destroyed with ours,
    // and the toolkit destroys ours at every close of the window holding it.
    void detach(bool windowGone)
    {
        if (m_area)
            m_area->setFocusProxy(nullptr);
        if (m_foreign && !windowGone) {
            m_foreign->hide();
            m_foreign->setParent(nullptr);
        }
        delete m_container.data();
    }

    void helperEnded()
    {
        if (!m_helper)
            return;
        qWarning("The web view's helper ended: %s (%d)", qUtf8Printable(m_helper->errorString()), m_helper->exitCode());
        m_watchdog.stop();
        // Its window went with it; what is left of ours shows the empty view.
        detach(true);
        m_windowId = 0;
        m_helper->disconnect(this);
        m_helper->deleteLater();
        m_helper = nullptr;
        m_ready = false;
        m_waiting.clear();
    }

    QPointer<QWidget> m_area;
    QPointer<QWidget> m_container;
    QPointer<QWindow> m_foreign;
    WId m_windowId = 0;
    WebViewEvents *m_events;
    QProcess *m_helper = nullptr;
    webview::LineReader m_reader;
    QByteArray m_waiting;
    int m_unanswered = 0;
    bool m_ready = false;
    QString m_location;
    // The page a new helper goes back to once it is up, unless it is sent
    // elsewhere first.
    QString m_restore;
    QTimer m_watchdog;
};

} // namespace

std::unique_ptr<WebViewEngine> RemoteWebViewFactory::createView(QWidget *parent, WebViewEvents *events)
{
    return std::make_unique<RemoteWebView>(parent, events);
}

} // namespace quorvel
