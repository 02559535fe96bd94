#include "kit/webview/helper/innerkeyboard.h"

#include "kit/webview/helper/xcbfocus.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace quorvel {

namespace {

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// Whether window lies inside top (top itself excluded).
bool isInside(xcb_connection_t *connection, xcb_window_t window, xcb_window_t top)
{
    // A window's ancestors are few; the bound only guards against a tree
    // that changes under us.
    for (int depth = 0; depth < 64 && window != XCB_WINDOW_NONE; ++depth) {
        const ReplyPtr<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
        if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return false;
        if (tree->parent == top)
            return true;
        window = tree->parent;
    }
    return false;
}

} // namespace

InnerKeyboard::InnerKeyboard(QWidget *area)
    : m_area(area)
{
    if (qApp)
        qApp->installNativeEventFilter(this);
}

InnerKeyboard::~InnerKeyboard()
{
    if (qApp)
        qApp->removeNativeEventFilter(this);
}

void InnerKeyboard::giveTo(WId inner)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || inner == 0)
        return;
    // Reverting to the parent: should the inner window go away with the
    // keyboard, it falls back to our window and not to nowhere.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(inner), XCB_CURRENT_TIME);
    xcb_flush(connection);
}

void InnerKeyboard::takeBack()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !m_area)
        return;
    const auto top = static_cast<xcb_window_t>(m_area->window()->internalWinId());
    if (top == 0)
        return;
    const ReplyPtr<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr), &std::free);
    if (!focus || !isInside(connection, focus->focus, top))
        return;
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, top, XCB_CURRENT_TIME);
    xcb_flush(connection);
}

bool InnerKeyboard::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_area)
        return false;
    const std::optional<XcbFocusChange> focus = xcbFocusChange(eventType, message);
    if (!focus)
        return false;
    // The keyboard went into a window embedded in ours, or came back out of one:
    // for the window manager and the user our window kept it all along, so
    // the toolkit must not hear of a deactivation and a new activation.
    return focus->detail == XCB_NOTIFY_DETAIL_INFERIOR &&
           focus->window == static_cast<xcb_window_t>(m_area->window()->internalWinId());
}

} // namespace quorvel
