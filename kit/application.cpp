#include "kit/application.h"

#include "kit/accessibility.h"
#include "kit/errorreport.h"
#include "kit/focusmark.h"
#include "kit/system.h"
#include "quorvel_config.h"

namespace quorvel {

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
