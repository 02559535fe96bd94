#pragma once

// The keyboard between one of our windows and another process's window shown
// inside it. The window system sees two windows, one inside the other; the
// user sees one window, and the keyboard moving between its parts must read
// as a move inside it, not as the window losing and winning the keyboard.

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

namespace quorvel {

class InnerKeyboard final : public QAbstractNativeEventFilter
{
public:
    // area: the widget the inner window is shown in; the keyboard's moves
    // are judged for the window holding it. Must outlive this object.
    explicit InnerKeyboard(QWidget *area);
    ~InnerKeyboard() override;
    InnerKeyboard(const InnerKeyboard &) = delete;
    InnerKeyboard &operator=(const InnerKeyboard &) = delete;

    // Gives the keyboard to the inner window, in order with the toolkit's own
    // requests: one of ours made after this call wins over it.
    void giveTo(WId inner);
    // Takes the keyboard back into the window holding the area, but only from
    // a window inside it: the keyboard is never taken from another program.
    void takeBack();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QPointer<QWidget> m_area;
};

} // namespace quorvel
