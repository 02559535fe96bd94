#include "forms/Unit2.h"

#include "app/errorreport.h"

namespace quorvel {

TForm2 *Form2 = nullptr;

TForm2::TForm2(QWidget *parent)
    : QWidget(parent)
{
    Form2 = this;
    try {
        FormCreate(this);
    } catch (...) {
        reportCurrentException();
    }
}

TForm2::~TForm2() = default;

void TForm2::FormCreate(QObject *) {}

void TForm2::creashow()
{
    show();
    raise();
    activateWindow();
}

} // namespace quorvel
