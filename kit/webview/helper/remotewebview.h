#pragma once

#include "kit/webview/helper/helperconnection.h"
#include "kit/webview/webview.h"

#include <QString>

namespace quorvel {

// How the page views start their helper: the program, its arguments and its
// deadlines (changed by tests only). An empty program is quorvel-webview, as
// webViewHelperPath finds it.
HelperLaunch &webViewHelperSettings();

// The helper's file: next to the executable, or in the installed program's
// private library folder.
QString webViewHelperPath();

// Views that live in a helper process, embedded as a native window. A helper
// that cannot start, dies or hangs leaves an empty view behind; the view's
// next need starts a new one.
class RemoteWebViewFactory final : public WebViewFactory
{
public:
    std::unique_ptr<WebViewEngine> createView(QWidget *parent, WebViewEvents *events) override;
};

} // namespace quorvel
