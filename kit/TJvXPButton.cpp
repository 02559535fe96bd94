#include "kit/TJvXPButton.h"

#include <QKeyEvent>

namespace quorvel {

TJvXPButton::TJvXPButton(QWidget *parent)
    : QPushButton(parent)
{
    resize(73, 21);
    setFocusPolicy(Qt::StrongFocus);
    setAutoDefault(false);
}

void TJvXPButton::keyPressEvent(QKeyEvent *event)
{
    // Enter on the keypad arrives with the keypad modifier set; it is the
    // same key to the user.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace quorvel
