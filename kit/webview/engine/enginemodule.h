#pragma once

// The page view on Qt WebEngine as a module that the program loads into its
// own process, where the window system cannot take the helper's window into
// the news window (Wayland). Loaded at the first need only: the program
// neither links nor loads the engine otherwise.

#include "kit/webview/webview.h"

namespace quorvel {

// The module's file: beside the executable, or in the installed program's
// private library folder.
inline constexpr char webEngineModuleFileName[] = "quorvel_webengine.so";

// The module's one entry point, by this name. Builds a page view as a child of
// parent, reporting to events; the caller owns the view. Views come and go
// with their windows; the module itself stays loaded for the rest of the run,
// since the engine cannot be unloaded once it has started.
inline constexpr char webEngineModuleEntry[] = "quorvel_webengine_create_view";
using WebEngineModuleEntry = WebViewEngine *(*)(QWidget *parent, WebViewEvents *events);

} // namespace quorvel
