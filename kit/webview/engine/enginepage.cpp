/*
 * Turns the engine's signals into two plain callbacks; the view is each connection's context, so
 * whatever the callbacks capture must stay valid until the view is gone.
 */
#include "kit/webview/engine/enginepage.h"

#include <QAction>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <utility>

namespace quorvel {

void reportPageStates(QWebEngineView &view, std::function<void(bool forward, bool enable)> state,
                      std::function<void()> completed)
{
    // The actions belong to this page, so a page set on the view later would not be heard here.
    QWebEnginePage *page = view.page();
    QObject::connect(page->action(QWebEnginePage::Forward), &QAction::enabledChanged, &view,
                     [state](bool on) { state(true, on); });
    QObject::connect(page->action(QWebEnginePage::Back), &QAction::enabledChanged, &view,
                     [state](bool on) { state(false, on); });
    // The success flag is ignored: a failed load reports both states and completes too.
    QObject::connect(&view, &QWebEngineView::loadFinished, &view,
                     [&view, state, completed = std::move(completed)](bool) {
                         QWebEngineHistory *history = view.history();
                         state(true, history->canGoForward());
                         state(false, history->canGoBack());
                         completed();
                     });
}

} // namespace quorvel
