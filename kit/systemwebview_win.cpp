#include "kit/systemwebview_win.h"

#include <stdexcept>

namespace quorvel {

namespace {

// Until the browser control is hosted: an empty page area that refuses to
// navigate, as a view whose engine cannot start does.
class NoWebView final : public WebViewEngine
{
public:
    explicit NoWebView(QWidget *parent)
        : m_area(newPageArea(parent))
    {
    }
    QWidget *widget() override { return m_area; }
    void navigate(const QString &) override { throw std::runtime_error(""); }
    void goBack() override { throw std::runtime_error(""); }
    void goForward() override { throw std::runtime_error(""); }
    void stop() override {}
    void reload() override {}
    QString locationUrl() const override { return {}; }

private:
    QWidget *m_area;
};

} // namespace

std::unique_ptr<WebViewEngine> SystemWebViewFactory::createView(QWidget *parent, WebViewEvents *)
{
    return std::make_unique<NoWebView>(parent);
}

} // namespace quorvel
