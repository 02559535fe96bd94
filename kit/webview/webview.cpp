#include "kit/webview/webview.h"

#include "kit/errorreport.h"
#include "kit/webview/backends.h"

#include <QChildEvent>
#include <QVBoxLayout>

#include <stdexcept>

namespace quorvel {

namespace {

// An engine's failure text as the user sees it: trailing blanks and full
// stops dropped (the error report adds its own period).
QString engineErrorText(QString text)
{
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == u'.'))
        text.chop(1);
    return text;
}

// Runs one call on the engine; its failure goes on with the text cleaned. An
// engine that gives no description has no failure code either, and this
// system no message for one: its failure is the general one, E_FAIL.
template <typename Call>
auto engineCall(Call &&call)
{
    try {
        return call();
    } catch (const std::exception &e) {
        QString text = engineErrorText(QString::fromUtf8(e.what()));
        if (text.isEmpty())
            text = QStringLiteral("Erreur OLE %1").arg(0x80004005u, 8, 16, QLatin1Char('0'));
        throw std::runtime_error(text.toStdString());
    }
}

// On Windows the system's browser control. Elsewhere the engine in its
// helper, whose window is embedded in ours where the window system allows
// that; else in this process. To a screen reader the helper is an
// application of its own: its page would be a document outside the news
// window, at the place of a window the helper never shows, and the
// toolkit's bridge cannot embed another application's objects in our tree.
// Where a screen reader runs when the view is made, the page view runs in
// this process, inside the news window's own tree.
WebViewFactory &shippedFactory()
{
#ifdef _WIN32
    return systemWebViews();
#else
    if (windowSystemEmbedsForeignWindows() && !screenReaderActive())
        return helperWebViews();
    return inProcessWebViews();
#endif
}

// The widgets that make up a page view are the control to the user: each
// one, and each one later put inside it (the helper's window, once it is
// up), is named as the control is, so that no part of the page area reaches
// a screen reader nameless.
class AreaNamer final : public QObject
{
public:
    AreaNamer(QWidget *control, QWidget *area)
        : QObject(area)
        , m_control(control)
    {
        name(area);
        area->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                name(child);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void name(QWidget *w) const
    {
        if (w->accessibleName().isEmpty())
            w->setAccessibleName(m_control->accessibleName());
    }

    QWidget *m_control;
};

} // namespace

WebViewFactory *&webViewFactoryOverride()
{
    static WebViewFactory *factory = nullptr;
    return factory;
}

TWebBrowser::TWebBrowser(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setFocusPolicy(Qt::StrongFocus);
}

TWebBrowser::~TWebBrowser()
{
    // The view is a child widget; let the engine object release it while the
    // events it reports to still exist.
    m_engine.reset();
}

WebViewEngine &TWebBrowser::engine()
{
    if (!m_engine) {
        WebViewFactory &factory = webViewFactoryOverride() ? *webViewFactoryOverride() : shippedFactory();
        m_engine = factory.createView(this, this);
        QWidget *view = m_engine->widget();
        new AreaNamer(this, view);
        layout()->addWidget(view);
        // The view is made after the controls beside the browser: without
        // this, Tab would reach it after all of them.
        QWidget::setTabOrder(this, view);
        setFocusProxy(view);
        view->show();
    }
    return *m_engine;
}

void TWebBrowser::loadEngine()
{
    if (m_engine)
        m_engine->wake();
    else
        engine();
}

void TWebBrowser::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_engine)
        return;
    // A window that did not load the engine before its first show gets it
    // once the show is through.
    QMetaObject::invokeMethod(
        this,
        [this] {
            try {
                if (isVisible())
                    engine();
            } catch (...) {
                reportCurrentException();
            }
        },
        Qt::QueuedConnection);
}

void TWebBrowser::Navigate(const QString &URL)
{
    engineCall([&] { engine().navigate(URL); });
}

void TWebBrowser::GoBack()
{
    engineCall([&] { engine().goBack(); });
}

void TWebBrowser::GoForward()
{
    engineCall([&] { engine().goForward(); });
}

void TWebBrowser::Stop()
{
    engineCall([&] { engine().stop(); });
}

void TWebBrowser::Refresh()
{
    engineCall([&] { engine().reload(); });
}

QString TWebBrowser::LocationURL() const
{
    return m_engine ? engineCall([this] { return m_engine->locationUrl(); }) : QString();
}

void TWebBrowser::commandStateChanged(int command, bool enable)
{
    Q_EMIT CommandStateChange(command, enable);
}

void TWebBrowser::documentCompleted()
{
    Q_EMIT DocumentComplete();
}

} // namespace quorvel
