#include "app/startpath.h"

#include <QCoreApplication>

#include <cstdlib>

namespace quorvel {

namespace {

bool isSet(const std::optional<std::string> &value)
{
    return value && !value->empty();
}

std::optional<std::string> environmentValue(const char *name)
{
    if (const char *value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

} // namespace

std::optional<std::string> forcedPlatform(const WindowSystemEnvironment &env)
{
    // Qt itself takes an empty QT_QPA_PLATFORM as none.
    if (isSet(env.qpaPlatform) || !isSet(env.display))
        return std::nullopt;
    if (isSet(env.waylandDisplay))
        return std::string("xcb;wayland");
    return std::string("xcb");
}

void prepareBeforeApplication()
{
    const WindowSystemEnvironment env{environmentValue("QT_QPA_PLATFORM"), environmentValue("DISPLAY"),
                                      environmentValue("WAYLAND_DISPLAY")};
    if (const auto platform = forcedPlatform(env))
        ::setenv("QT_QPA_PLATFORM", platform->c_str(), 1);

    // The menu bar stays in the window. It is owner-drawn (forms/ownerdrawmenu.h),
    // and a desktop's global menu, which Qt would otherwise hand it to, draws
    // its items its own way. Keeping it also spares the start a D-Bus round
    // trip on the main thread: to learn whether a global menu is on offer, Qt
    // asks the session bus as the first menu bar is made. The accessibility
    // bridge's own use of the bus is left as Qt makes it, as any Qt window has
    // it: it is how a screen reader that the user turned on finds the program
    // (where no session bus is set up, that is also where libdbus tries to
    // launch one).
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
}

} // namespace quorvel
