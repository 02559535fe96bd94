#pragma once

#include <QApplication>

#include <memory>

namespace quorvel {

class ApplicationWindow;

// The application object: titles the program and turns every error that
// escapes an event handler, a timer or a menu command into the error report,
// after which the event loop goes on.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);
    ~TApplication() override;
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;

    // The main window, once shown. On Windows the application's own window,
    // captioned with the application's name, carries the taskbar entry and
    // owns the main window, which minimises, restores and closes the program
    // through it; elsewhere the main window is its own entry.
    void setMainForm(QWidget *window);
    // Shows the main window in the whole application minimised to its
    // taskbar entry, without activating it, and makes it the main window.
    void showMinimizedApplication(QWidget *window);

    bool notify(QObject *receiver, QEvent *event) override;

    // Dispatches every window event waiting now, without waiting for new ones.
    static void ProcessMessages();

private:
    std::unique_ptr<ApplicationWindow> m_window; // Windows only
};

} // namespace quorvel
