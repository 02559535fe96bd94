#pragma once

#include <QApplication>

namespace quorvel {

// The application object: titles the program and turns every error that
// escapes an event handler, a timer or a menu command into the error report,
// after which the event loop goes on.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Dispatches every window event waiting now, without waiting for new ones.
    static void ProcessMessages();
};

} // namespace quorvel
