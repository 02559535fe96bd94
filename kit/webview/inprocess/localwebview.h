#pragma once

#include "kit/webview/backends.h"
#include "kit/webview/webview.h"

#include <QString>

namespace quorvel {

// The web engine module's file: next to the executable, or in the installed
// program's private library folder.
QString webEngineModulePath();

// Views on the engine inside this process, for window systems where the
// helper's window cannot be embedded, and for assistive technology, which
// reads the page here inside the window that shows it. The engine's module
// is loaded with the first view, never before. A module that cannot be
// loaded leaves an empty view behind, and says why on standard error.
class LocalWebViewFactory final : public WebViewFactory
{
public:
    std::unique_ptr<WebViewEngine> createView(QWidget *parent, WebViewEvents *events) override;
};

// Sets, before the application object and any thread exist, what the engine
// reads from the environment when it first starts inside this process: that
// it builds its pages' accessible tree for assistive technology, and, for
// the superuser only, that it runs without its sandbox, which cannot start
// for the superuser (the engine would refuse to run at all).
void prepareLocalWebEngine();

} // namespace quorvel
