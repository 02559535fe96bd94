#include "kit/application.h"

#include "kit/accessibility.h"
#include "kit/errorreport.h"
#include "kit/focusmark.h"
#include "quorvel_config.h"

#include <QWidget>

#ifdef Q_OS_WIN
#include "kit/applicationwindow_win.h"

#include <QAbstractNativeEventFilter>

#include <cwchar>

#include <windows.h>
#endif

namespace quorvel {

#ifndef Q_OS_WIN
// Elsewhere the main window is its own entry in the desktop's task list.
class ApplicationWindow
{
};
#endif

namespace {
#ifdef Q_OS_WIN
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
#endif
} // namespace

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Quorvel"));
    // No display name: Qt would append it to every window title the window
    // manager shows ("Vantrelo — Quorvel"). The name alone still captions the
    // message boxes.
    setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    setQuitOnLastWindowClosed(false);
    installWindowAccessibility();
    installFocusMarks();
#ifdef Q_OS_WIN
    static RegionalSettingsWatch regionalSettings;
    installNativeEventFilter(&regionalSettings);
#endif
}

TApplication::~TApplication() = default;

void TApplication::setMainForm([[maybe_unused]] QWidget *window)
{
#ifdef Q_OS_WIN
    if (!m_window) {
        m_window = std::make_unique<ApplicationWindow>(applicationName());
        installNativeEventFilter(m_window.get());
    }
    m_window->own(window);
#endif
}

void TApplication::showMinimizedApplication(QWidget *window)
{
    window->setAttribute(Qt::WA_ShowWithoutActivating);
#ifdef Q_OS_WIN
    window->show();
    setMainForm(window);
    m_window->minimize();
#else
    window->showMinimized();
#endif
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportCurrentException();
        return true;
    }
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace quorvel
