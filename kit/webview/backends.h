#pragma once

// The page views the control can be built on, each defined by its own
// library below this folder: the control chooses among them by these names
// alone and includes none of their headers.

#include "kit/webview/webview.h"

namespace quorvel {

#ifdef _WIN32
// The system's web browser control (windows/systemwebview_win.cpp).
WebViewFactory &systemWebViews();
#else
// The engine in its helper process, its window embedded in ours
// (helper/remotewebview.cpp).
WebViewFactory &helperWebViews();

// The engine in a module loaded into this process (inprocess/localwebview.cpp).
WebViewFactory &inProcessWebViews();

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
#endif

} // namespace quorvel
