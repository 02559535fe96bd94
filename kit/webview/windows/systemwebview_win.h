#pragma once

#include "kit/webview/webview.h"

namespace quorvel {

// Views on the system's web browser control, hosted in this process inside
// the page area's own native window.
class SystemWebViewFactory final : public WebViewFactory
{
public:
    std::unique_ptr<WebViewEngine> createView(QWidget *parent, WebViewEvents *events) override;
};

} // namespace quorvel
