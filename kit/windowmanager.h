#pragma once

#include <QMargins>

#include <optional>

class QWidget;

namespace quorvel {

// The frame the window manager will put around a top-level window that is
// not on the screen yet, as the manager says when asked: so that the window
// can be mapped at once at the outer size and place it is meant to have,
// instead of being placed again once it is framed. Nothing where no window
// manager says so within a short wait, where the window system cannot be
// asked (Wayland), and on Windows, where the toolkit knows the frame before
// the window shows.
std::optional<QMargins> announcedFrame(QWidget *window);

// Whether a program places its own top-level windows. A Wayland client
// cannot: the compositor places them, and a window meant to fill the screen
// asks it to be maximised.
bool windowsPlaceThemselves();

} // namespace quorvel
