#pragma once

#include <optional>
#include <string>

namespace quorvel {

// What the choice of window system looks at: the variables as the process
// was started with them, nullopt where one is not set at all.
struct WindowSystemEnvironment {
    std::optional<std::string> qpaPlatform;    // QT_QPA_PLATFORM
    std::optional<std::string> display;        // DISPLAY
    std::optional<std::string> waylandDisplay; // WAYLAND_DISPLAY
};

// The value to give QT_QPA_PLATFORM, or nullopt to leave Qt's own choice.
// Under Wayland a program cannot place its windows, and this one places both
// of its windows: where an X server is at hand (XWayland included), X is
// preferred, with a named Wayland display kept as the fallback should that
// server not answer. A platform the user names always stands.
std::optional<std::string> forcedPlatform(const WindowSystemEnvironment &env);

// Start-up steps before the application object exists. Call before any
// other thread is started: it may change the process environment.
void prepareBeforeApplication();

// Start-up steps once the application object exists, before any window.
void prepareAfterApplication();

} // namespace quorvel
