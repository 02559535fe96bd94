// The page view on Qt WebEngine inside the program's process: the module of
// enginemodule.h. It answers the browser control as the helper does, with the
// same address rules (webviewprotocol.h) and the same two events.

#include "kit/webview/engine/enginemodule.h"

#include "kit/webview/addressrules.h"

#include <QAction>
#include <QPointer>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstring>
#include <type_traits>

namespace {

using namespace quorvel;

// The engine draws the page in software, and so needs no OpenGL context of
// the program's: the pages shown need no GPU, and the shared context the
// engine would otherwise ask for must exist before the application object,
// which would cost every start an OpenGL context that six starts in seven
// never use. Without that context this version of the engine still reads it
// to describe its set-up on the "qt.webenginecontext" log, and crashes there;
// the description is switched off for good.
QLoggingCategory::CategoryFilter previousFilter = nullptr;

void engineLogFilter(QLoggingCategory *category)
{
    if (previousFilter)
        previousFilter(category);
    if (std::strcmp(category->categoryName(), "qt.webenginecontext") == 0) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtInfoMsg, false);
    }
}

void prepareEngine()
{
    static const bool prepared = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        previousFilter = QLoggingCategory::installFilter(&engineLogFilter);
        return true;
    }();
    (void)prepared;
}

class LocalWebView final : public WebViewEngine
{
public:
    LocalWebView(QWidget *parent, WebViewEvents *events)
        : m_view(new QWebEngineView(parent))
    {
        QWebEnginePage *page = m_view->page();
        QObject::connect(page->action(QWebEnginePage::Forward), &QAction::enabledChanged, m_view,
                         [events](bool on) { events->commandStateChanged(CSC_NAVIGATEFORWARD, on); });
        QObject::connect(page->action(QWebEnginePage::Back), &QAction::enabledChanged, m_view,
                         [events](bool on) { events->commandStateChanged(CSC_NAVIGATEBACK, on); });
        // The actions only speak up on a change; every finished page also
        // states both, so the first page already settles the two buttons.
        QObject::connect(m_view, &QWebEngineView::loadFinished, m_view, [this, events](bool) {
            QWebEngineHistory *history = m_view->history();
            events->commandStateChanged(CSC_NAVIGATEFORWARD, history->canGoForward());
            events->commandStateChanged(CSC_NAVIGATEBACK, history->canGoBack());
            events->documentCompleted();
        });
    }

    ~LocalWebView() override { delete m_view.data(); }

    QWidget *widget() override { return m_view; }
    void navigate(const QString &address) override { m_view->load(webview::pageAddress(address)); }
    void goBack() override { m_view->back(); }
    void goForward() override { m_view->forward(); }
    void stop() override { m_view->stop(); }
    void reload() override { m_view->reload(); }
    QString locationUrl() const override { return webview::reportedAddress(m_view->url().toString()); }

private:
    QPointer<QWebEngineView> m_view;
};

} // namespace

extern "C" __attribute__((visibility("default"))) WebViewEngine *quorvel_webengine_create_view(QWidget *parent,
                                                                                             WebViewEvents *events)
{
    prepareEngine();
    return new LocalWebView(parent, events);
}

static_assert(std::is_same_v<decltype(&quorvel_webengine_create_view), WebEngineModuleEntry>);
