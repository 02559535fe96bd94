#pragma once

#include <QWidget>

namespace quorvel {

class TForm2;
extern TForm2 *Form2;

// The news window.
class TForm2 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

    void FormCreate(QObject *Sender);
    void creashow();
};

} // namespace quorvel
