#include "kit/application.h"

#include "kit/accessibility.h"
#include "kit/errorreport.h"
#include "kit/focusmark.h"
#include "kit/system.h"
#include "quorvel_config.h"

#include <QWidget>

#ifdef _WIN32
#include "kit/applicationwindow_win.h"
#endif

namespace quorvel {

#ifndef _WIN32
// Elsewhere the main window is its own entry in the desktop's task list.
class ApplicationWindow
{
};
#endif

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
    watchRegionalSettings(*this);
}

TApplication::~TApplication() = default;

void TApplication::setMainForm([[maybe_unused]] QWidget *window)
{
#ifdef _WIN32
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
#ifdef _WIN32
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
