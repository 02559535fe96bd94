#pragma once

#include <QtGlobal>
#include <QtGui/qwindowdefs.h>

namespace quorvel {

// The process whose connection to the window system made the native window,
// as the window system itself tells (not as the window claims); 0 when it
// cannot tell, or there is no such window.
qint64 windowOwnerProcess(WId window);

} // namespace quorvel
