#include "kit/windowmanager.h"

namespace quorvel {

// The system computes the frame of a window from its styles before it is
// shown, and Qt knows it then.
std::optional<QMargins> announcedFrame(QWidget *)
{
    return std::nullopt;
}

bool windowsPlaceThemselves()
{
    return true;
}

} // namespace quorvel
