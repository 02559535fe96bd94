#include "kit/system.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>

#include <cwchar>

#include <windows.h>

namespace quorvel {

namespace {
// Windows announces a change of the user's regional settings to every
// top-level window, and Qt passes it on to nobody: turn it into the locale
// change that the windows listen for. The announcement reaches each window,
// so one change may post a few; re-reading the settings is cheap.
class RegionalSettingsWatch final : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const auto *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_SETTINGCHANGE && msg->lParam != 0
            && std::wcscmp(reinterpret_cast<const wchar_t *>(msg->lParam), L"intl") == 0)
            QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::LocaleChange));
        return false;
    }
};
} // namespace

char systemDecimalMark()
{
    // Qt keeps the settings it read at start; ask Windows for the user's
    // decimal symbol as it is now.
    wchar_t symbol[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, symbol, 8) == 2 && symbol[0] < 0x80)
        return static_cast<char>(symbol[0]);
    return '.';
}

void watchRegionalSettings(QApplication &application)
{
    static RegionalSettingsWatch regionalSettings;
    application.installNativeEventFilter(&regionalSettings);
}

StartShow requestedStartShow()
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ::GetStartupInfoW(&startup);
    if ((startup.dwFlags & STARTF_USESHOWWINDOW) != 0) {
        if (startup.wShowWindow == SW_SHOWMAXIMIZED)
            return StartShow::Maximized;
        if (startup.wShowWindow == SW_SHOWMINNOACTIVE)
            return StartShow::MinimizedWithoutActivation;
    }
    return StartShow::Normal;
}

Qt::WindowFlags toolWindowFlags()
{
    return Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
         | Qt::WindowCloseButtonHint;
}

bool frameKnownWhileHidden()
{
    return true;
}

} // namespace quorvel
