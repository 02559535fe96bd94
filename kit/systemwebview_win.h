#pragma once

#include "kit/webview.h"

namespace quorvel {

// The page view on Windows: the system's web browser control, hosted in this
// process.
class SystemWebViewFactory final : public WebViewFactory
{
public:
    std::unique_ptr<WebViewEngine> createView(QWidget *parent, WebViewEvents *events) override;
};

} // namespace quorvel
