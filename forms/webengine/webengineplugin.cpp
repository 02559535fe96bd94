#include "forms/webengine/webengineplugin.h"

#include <QAction>
#include <QPointer>
#include <QUrl>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <stdexcept>

namespace quorvel {

namespace {

class WebEngineView final : public WebViewEngine
{
public:
    WebEngineView(QWidget *parent, WebViewEvents *events)
        : m_view(new QWebEngineView(parent))
    {
        QWebEnginePage *page = m_view->page();
        QObject::connect(page->action(QWebEnginePage::Forward), &QAction::enabledChanged, m_view,
                         [events](bool on) { events->commandStateChanged(1, on); });
        QObject::connect(page->action(QWebEnginePage::Back), &QAction::enabledChanged, m_view,
                         [events](bool on) { events->commandStateChanged(2, on); });
        // The actions only speak up on a change; every finished page also
        // states both, so the first page already settles the two buttons.
        QObject::connect(m_view, &QWebEngineView::loadFinished, m_view, [this, events](bool) {
            QWebEngineHistory *history = m_view->history();
            events->commandStateChanged(1, history->canGoForward());
            events->commandStateChanged(2, history->canGoBack());
            events->documentCompleted();
        });
    }

    ~WebEngineView() override { delete m_view.data(); }

    QWidget *widget() override { return m_view; }

    void navigate(const QString &address) override
    {
        QUrl url(address);
        // Like a browser's own address handling: a bare host name is a web
        // address.
        if (!address.isEmpty() && url.isRelative())
            url = QUrl::fromUserInput(address);
        if (!address.isEmpty() && !url.isValid())
            throw std::runtime_error(url.errorString().toStdString());
        m_view->load(url);
    }

    void goBack() override { m_view->back(); }
    void goForward() override { m_view->forward(); }
    void stop() override { m_view->stop(); }
    void reload() override { m_view->reload(); }
    QString locationUrl() const override { return m_view->url().toString(); }

private:
    QPointer<QWebEngineView> m_view;
};

} // namespace

std::unique_ptr<WebViewEngine> WebEnginePlugin::createView(QWidget *parent, WebViewEvents *events)
{
    return std::make_unique<WebEngineView>(parent, events);
}

} // namespace quorvel
