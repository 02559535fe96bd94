#pragma once

#include <QAbstractNativeEventFilter>
#include <QString>

#include <windows.h>

class QWidget;

namespace quorvel {

// The application's own window, as a Windows framework keeps one: never seen
// itself, captioned with the application's title, it carries the program's
// taskbar entry. The main window is owned by it, so has no entry of its own:
// minimising the main window minimises the application to that entry, which
// hides the windows the application owns; restoring the entry shows them
// again; closing it closes the main window.
class ApplicationWindow final : public QAbstractNativeEventFilter
{
public:
    explicit ApplicationWindow(const QString &title);
    ~ApplicationWindow() override;
    ApplicationWindow(const ApplicationWindow &) = delete;
    ApplicationWindow &operator=(const ApplicationWindow &) = delete;

    HWND handle() const { return m_hwnd; }
    // Makes window, a top-level window that is shown, the main window owned
    // by this one.
    void own(QWidget *window);
    // The whole application to its taskbar entry, without activating it.
    void minimize();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    static LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hwnd = nullptr;
    HWND m_main = nullptr;
};

} // namespace quorvel
