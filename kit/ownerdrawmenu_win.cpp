#include "kit/ownerdrawmenu.h"

#include <windows.h>

namespace quorvel {

MenuSystem menuSystemOfVersion(unsigned major, unsigned minor)
{
    // As the framework tells them: flat menus where both the major version
    // is 5 or more and the minor 1 or more (so 6.0 has none), the newer look
    // above 4.0.
    if (major >= 5 && minor >= 1)
        return MenuSystem::Flat;
    if (major > 4 || (major == 4 && minor > 0))
        return MenuSystem::Newer;
    return MenuSystem::Older;
}

namespace {
QColor systemColour(int index)
{
    const COLORREF c = ::GetSysColor(index);
    return {int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c))};
}

MenuLook readMenuLook()
{
    MenuLook look;
    // The version the system reports to this program, which is what its
    // menus are drawn by (a program without a manifest hears of no version
    // above 6.2).
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (::GetVersionExW(&version))
        look.system = menuSystemOfVersion(version.dwMajorVersion, version.dwMinorVersion);
    look.menu = systemColour(COLOR_MENU);
    look.menuText = systemColour(COLOR_MENUTEXT);
    look.highlight = systemColour(COLOR_HIGHLIGHT);
    look.highlightText = systemColour(COLOR_HIGHLIGHTTEXT);
    look.grayText = systemColour(COLOR_GRAYTEXT);
    look.menuHighlight = systemColour(COLOR_MENUHILIGHT);
    look.menuBar = systemColour(COLOR_MENUBAR);
    look.light = systemColour(COLOR_BTNHIGHLIGHT);
    look.shadow = systemColour(COLOR_BTNSHADOW);
    look.barHeight = ::GetSystemMetrics(SM_CYMENU);

    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        const LOGFONTW &f = metrics.lfMenuFont;
        look.font = QFont(QString::fromWCharArray(f.lfFaceName));
        if (f.lfHeight < 0)
            look.font.setPixelSize(int(-f.lfHeight));
        else if (f.lfHeight > 0)
            look.font.setPixelSize(int(f.lfHeight));
        look.font.setWeight(f.lfWeight >= FW_BOLD ? QFont::Bold : QFont::Normal);
        look.font.setItalic(f.lfItalic != 0);
    }
    return look;
}
} // namespace

const MenuLook &systemMenuLook()
{
    static const MenuLook look = readMenuLook();
    return look;
}

} // namespace quorvel
