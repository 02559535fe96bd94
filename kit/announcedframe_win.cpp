#include "kit/announcedframe.h"

namespace quorvel {

// The system computes the frame of a window from its styles before it is
// shown, and Qt knows it then.
std::optional<QMargins> announcedFrame(QWidget *)
{
    return std::nullopt;
}

} // namespace quorvel
