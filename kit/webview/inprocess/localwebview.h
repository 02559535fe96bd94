#pragma once

#include "kit/webview/webview.h"

#include <QString>

namespace quorvel {

// Whether the window system lets a window of this program embed a native
// window of another process, as the helper's page view needs. The toolkit's
// X11 and Windows platforms do; its Wayland platform does not (a Wayland
// client can neither name nor hold another client's surface), nor do the
// others.
bool windowSystemEmbedsForeignWindows();

// Whether a screen reader is running: the accessibility bus's launcher says
// so on the session bus, or QT_LINUX_ACCESSIBILITY_ALWAYS_ON asks for the
// accessible tree whatever runs.
bool screenReaderActive();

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
