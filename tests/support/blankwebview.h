#pragma once

// A page view that shows an empty widget and does nothing asked of it: for
// tests of the windows around the view, which must not start a real engine.

#include "kit/webview/webview.h"

#include <QWidget>

#include <memory>

namespace testsupport {

class BlankWebView : public quorvel::WebViewEngine
{
public:
    explicit BlankWebView(QWidget *parent)
        : m_widget(new QWidget(parent))
    {
    }
    QWidget *widget() override { return m_widget; }
    void navigate(const QString &) override {}
    void goBack() override {}
    void goForward() override {}
    void stop() override {}
    void reload() override {}
    QString locationUrl() const override { return {}; }

private:
    QWidget *m_widget;
};

class BlankWebViewFactory final : public quorvel::WebViewFactory
{
public:
    std::unique_ptr<quorvel::WebViewEngine> createView(QWidget *parent, quorvel::WebViewEvents *) override
    {
        return std::make_unique<BlankWebView>(parent);
    }
};

} // namespace testsupport
