#pragma once

#include "kit/webview.h"

#include <QString>
#include <QStringList>

namespace quorvel {

// Where the page view's helper is and how long it may keep the program
// waiting before it is taken for hung and ended.
struct WebViewHelperSettings
{
    QString program; // empty: quorvel-webview beside the executable or in the private folder
    QStringList arguments;
    int startTimeoutMs = 30000;  // until its window is there
    int answerTimeoutMs = 10000; // for each message to be carried out
};
WebViewHelperSettings &webViewHelperSettings();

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
