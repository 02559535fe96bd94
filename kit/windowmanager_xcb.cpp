#include "kit/windowmanager.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace quorvel {

namespace {

using namespace std::chrono_literals;

// A window manager answers in well under a millisecond; one that says it
// answers and does not holds the window's first show up this long at most.
constexpr auto answerWait = 100ms;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T *reply)
{
    return Reply<T>(reply, &std::free);
}

xcb_intern_atom_cookie_t askAtom(xcb_connection_t *c, const char *name)
{
    return xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
}

xcb_atom_t atom(xcb_connection_t *c, xcb_intern_atom_cookie_t cookie)
{
    const auto reply = own(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

Reply<xcb_get_property_reply_t> property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name,
                                         xcb_atom_t type, uint32_t words)
{
    return own(xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, words), nullptr));
}

// The window named by the root's _NET_SUPPORTING_WM_CHECK, when that window
// still names itself: a manager is running, not one that has gone.
bool managerRunning(xcb_connection_t *c, xcb_window_t root, xcb_atom_t check)
{
    const auto fromRoot = property(c, root, check, XCB_ATOM_WINDOW, 1);
    if (!fromRoot || xcb_get_property_value_length(fromRoot.get()) != 4)
        return false;
    const xcb_window_t id = *static_cast<const xcb_window_t *>(xcb_get_property_value(fromRoot.get()));
    const auto own = property(c, id, check, XCB_ATOM_WINDOW, 1);
    return own && xcb_get_property_value_length(own.get()) == 4 &&
           *static_cast<const xcb_window_t *>(xcb_get_property_value(own.get())) == id;
}

bool supports(xcb_connection_t *c, xcb_window_t root, xcb_atom_t supported, xcb_atom_t wanted)
{
    const auto list = property(c, root, supported, XCB_ATOM_ATOM, 4096);
    if (!list)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / 4;
    for (int i = 0; i < count; ++i)
        if (atoms[i] == wanted)
            return true;
    return false;
}

} // namespace

std::optional<QMargins> announcedFrame(QWidget *window)
{
    // Only the xcb platform's own connection: the offscreen platform offers
    // the same native interface, with no connection behind it.
    auto *x11 = qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb")
                    ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                    : nullptr;
    if (!x11 || !window || !window->isWindow())
        return std::nullopt;
    xcb_connection_t *c = x11->connection();
    if (!c)
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // The desktop's window-manager protocol: a client may ask the manager
    // to put the frame extents it will give a window on that window before
    // mapping it. All asked at once: one round trip.
    const xcb_get_geometry_cookie_t askGeometry = xcb_get_geometry(c, id);
    const xcb_intern_atom_cookie_t askCheck = askAtom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_intern_atom_cookie_t askSupported = askAtom(c, "_NET_SUPPORTED");
    const xcb_intern_atom_cookie_t askRequest = askAtom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_intern_atom_cookie_t askExtents = askAtom(c, "_NET_FRAME_EXTENTS");
    const auto geometry = own(xcb_get_geometry_reply(c, askGeometry, nullptr));
    const xcb_atom_t check = atom(c, askCheck);
    const xcb_atom_t supported = atom(c, askSupported);
    const xcb_atom_t request = atom(c, askRequest);
    const xcb_atom_t extents = atom(c, askExtents);
    if (!geometry)
        return std::nullopt;
    const xcb_window_t root = geometry->root;
    if (!check || !supported || !request || !extents || !managerRunning(c, root, check) ||
        !supports(c, root, supported, request))
        return std::nullopt;

    // What an earlier frame left there is not the answer.
    xcb_delete_property(c, id, extents);
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(c);

    const auto deadline = std::chrono::steady_clock::now() + answerWait;
    for (;;) {
        const auto answer = property(c, id, extents, XCB_ATOM_CARDINAL, 4);
        if (answer && answer->format == 32 && xcb_get_property_value_length(answer.get()) == 16) {
            // left, right, top, bottom, in the window system's pixels
            const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(answer.get()));
            const qreal ratio = window->devicePixelRatioF();
            const auto scaled = [ratio](uint32_t n) { return static_cast<int>(std::lround(n / ratio)); };
            return QMargins(scaled(v[0]), scaled(v[2]), scaled(v[1]), scaled(v[3]));
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(200us);
    }
}

bool windowsPlaceThemselves()
{
    return !QGuiApplication::platformName().startsWith(u"wayland");
}

} // namespace quorvel
