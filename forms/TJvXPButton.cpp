#include "forms/TJvXPButton.h"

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
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace quorvel
