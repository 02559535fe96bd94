#include "kit/focusmark.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFocusFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegion>

namespace quorvel {

namespace {

constexpr int kMarkWidth = kFocusMarkWidth;

// The frame itself: a ring around the control, and nothing over the control
// or beside the ring.
class FocusMark final : public QFocusFrame
{
public:
    FocusMark() { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QFocusFrame::resizeEvent(event);
        setMask(QRegion(rect()).subtracted(QRegion(rect().adjusted(kMarkWidth, kMarkWidth, -kMarkWidth, -kMarkWidth))));
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The window's text colour is dark on every background of ours, and
        // on the edit boxes' white.
        painter.fillRect(rect(), palette().color(QPalette::Active, QPalette::WindowText));
    }
};

bool takesAMark(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractButton *>(w) ||
           qobject_cast<const QComboBox *>(w);
}

} // namespace

void installFocusMarks()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget *, QWidget *now) {
        // Made at the first control to mark. It goes with the control it
        // marks, owned by that control's parent meanwhile, and goes away
        // with that parent; the next control to mark gets a new one.
        static QPointer<FocusMark> mark;
        if (now && takesAMark(now) && !now->isWindow()) {
            if (!mark)
                mark = new FocusMark;
            mark->setWidget(now);
            mark->show();
        } else if (mark) {
            mark->setWidget(nullptr);
            mark->hide();
        }
    });
}

} // namespace quorvel
