#pragma once

// Another process's native window shown in a widget of ours: embedded
// while our widget is shown, detached while it is hidden, and the keyboard
// focus passed between it and our own controls as a window manager would
// between two windows of one program.

#include "kit/webview/helper/innerkeyboard.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace quorvel {

class EmbeddedWindow final : public QObject
{
public:
    // Where the keyboard lands in the window when Tab or Shift+Tab moves it
    // there from our controls.
    enum class Entry { First, Last };
    using EntryHandler = std::function<void(Entry)>;

    // area must outlive this object. enter: told when Tab or Shift+Tab moved
    // the keyboard into the window; the window's process must then move it
    // to the window's first or last element.
    EmbeddedWindow(QWidget *area, EntryHandler enter);
    ~EmbeddedWindow() override;
    EmbeddedWindow(const EmbeddedWindow &) = delete;
    EmbeddedWindow &operator=(const EmbeddedWindow &) = delete;

    // The window to show from now on, in place of the one shown so far.
    void setWindow(WId id);
    // The window's process ended and took the window with it.
    void windowGone();
    // The user clicked into the window: the keyboard is there now.
    void focusTaken();
    // Tab (forward) or Shift+Tab went on past the window's last or first
    // element: the keyboard goes on to our next or previous control.
    void keyboardPassedOn(bool forward);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attach();
    void keyboardIn(Qt::FocusReason reason);
    void detach(bool windowGone);

    QPointer<QWidget> m_area;
    EntryHandler m_enter;
    InnerKeyboard m_keyboard;
    QPointer<QWidget> m_container;
    QPointer<QWindow> m_foreign;
    WId m_windowId = 0;
};

} // namespace quorvel
