// The page view on Qt WebEngine inside the program's process: the module of
// enginemodule.h. It answers the browser control as the helper does, with the
// same address rules (addressrules.h) and the same two events (enginepage.h).
// Its view is not the loader's (inprocess/localwebview.cpp), which holds it.

#include "kit/webview/engine/enginemodule.h"

#include "kit/webview/addressrules.h"
#include "kit/webview/engine/enginepage.h"

#include <QPointer>
#include <QLoggingCategory>
#include <QQuickWindow>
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

class ModuleWebView final : public WebViewEngine
{
public:
    ModuleWebView(QWidget *parent, WebViewEvents *events)
        : m_view(new QWebEngineView(parent))
    {
        reportPageStates(
            *m_view,
            [events](bool forward, bool on) {
                events->commandStateChanged(forward ? CSC_NAVIGATEFORWARD : CSC_NAVIGATEBACK, on);
            },
            [events] { events->documentCompleted(); });
    }

    ~ModuleWebView() override { delete m_view.data(); }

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
    return new ModuleWebView(parent, events);
}

static_assert(std::is_same_v<decltype(&quorvel_webengine_create_view), WebEngineModuleEntry>);
