#pragma once

#include "forms/webview.h"

#include <QObject>

namespace quorvel {

class WebEnginePlugin : public QObject, public WebViewFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QuorvelWebViewFactory_iid)
    Q_INTERFACES(quorvel::WebViewFactory)
public:
    std::unique_ptr<WebViewEngine> createView(QWidget *parent, WebViewEvents *events) override;
};

} // namespace quorvel
