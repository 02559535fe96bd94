#pragma once

// Another process's native window shown inside a widget of ours: taken in
// while our widget is shown, put aside while it is hidden, and the keyboard
// handed between it and our own controls as a window manager would between
// two windows of one program.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace quorvel {

class EmbeddedWindow final : public QObject
{
public:
    // area must outlive this object.
    explicit EmbeddedWindow(QWidget *area);
    ~EmbeddedWindow() override;
    EmbeddedWindow(const EmbeddedWindow &) = delete;
    EmbeddedWindow &operator=(const EmbeddedWindow &) = delete;

    // The window to show from now on, in place of the one shown so far.
    void setWindow(WId id);
    // The window's process ended and took the window with it.
    void windowGone();
    // The user clicked into the window: the keyboard is there now.
    void focusTaken();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attach();
    void detach(bool windowGone);

    QPointer<QWidget> m_area;
    QPointer<QWidget> m_container;
    QPointer<QWindow> m_foreign;
    WId m_windowId = 0;
};

} // namespace quorvel
