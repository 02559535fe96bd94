#pragma once

// The X server's focus-in and focus-out events as the toolkit's native event
// filters see them, decoded once for the program's side and the helper's.
// Header-only: the helper program links nothing of the program's page view.

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace quorvel {

struct XcbFocusChange
{
    bool in;             // focus-in, else focus-out
    xcb_window_t window; // the window the event is reported on
    uint8_t detail;      // XCB_NOTIFY_DETAIL_*
};

// The focus change that message announces, if it is one.
inline std::optional<XcbFocusChange> xcbFocusChange(const QByteArray &eventType, const void *message)
{
    if (eventType != "xcb_generic_event_t")
        return std::nullopt;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_FOCUS_IN && type != XCB_FOCUS_OUT)
        return std::nullopt;
    // Focus-in and focus-out events share one layout.
    const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
    return XcbFocusChange{type == XCB_FOCUS_IN, focus->event, focus->detail};
}

} // namespace quorvel
