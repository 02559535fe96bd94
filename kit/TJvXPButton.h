#pragma once

#include <QPushButton>

namespace quorvel {

// The XP-style push button: 73 by 21 unless told otherwise, a tab stop; a
// click, or Enter while it has the focus, runs its OnClick.
class TJvXPButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TJvXPButton(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace quorvel
