#pragma once

// What the helper program and the in-process module report of the engine's
// page alike, wired once for both.

#include <functional>

class QWebEngineView;

namespace quorvel {

// Reports the page's Back and Forward states as its actions change them
// (forward: which one; enable: whether it is possible now), and on every
// finished load both states, then completed(): the actions only speak up on a
// change, so the first page already settles the two buttons.
void reportPageStates(QWebEngineView &view, std::function<void(bool forward, bool enable)> state,
                      std::function<void()> completed);

} // namespace quorvel
