#pragma once

#include "kit/webview.h"

#include <QString>

namespace quorvel {

// Whether the window system lets a window of this program embed a native
// window of another process, as the helper's page view needs. The toolkit's
// X11 and Windows platforms do; its Wayland platform does not (a Wayland
// client can neither name nor hold another client's surface), nor do the
// others.
bool windowSystemEmbedsForeignWindows();

// The web engine module's file: next to the executable, or in the installed
// program's private library folder.
QString webEngineModulePath();

// Views on the engine inside this process, for window systems where the
// helper's window cannot be embedded. The engine's module is loaded with the
// first view, never before. A module that cannot be loaded leaves an empty
// view behind, and says why on standard error.
class LocalWebViewFactory final : public WebViewFactory
{
public:
    std::unique_ptr<WebViewEngine> createView(QWidget *parent, WebViewEvents *events) override;
};

// Sets, before the application object and any thread exist, what the engine
// reads from the environment when it first starts inside this process. Only
// the superuser needs anything: the engine's sandbox cannot start for it, and
// the engine then refuses to run at all.
void prepareLocalWebEngine();

} // namespace quorvel
