#include "kit/formgeometry.h"

#include "kit/readabletext.h"

#include <QColor>
#include <QFontMetrics>
#include <QPalette>
#include <QRect>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace quorvel {

namespace {
QSize frameExtra(const QWidget *w)
{
    return w->frameGeometry().size() - w->geometry().size();
}
} // namespace

bool hasKnownFrame(const QWidget *window)
{
    const QWindow *native = window->windowHandle();
    return native && native->isVisible() && !native->frameMargins().isNull();
}

void setOuterGeometry(QWidget *window, const QRect &outer)
{
    window->move(outer.topLeft());
    window->resize(outer.size() - frameExtra(window));
}

void setOuterLeft(QWidget *window, int left)
{
    window->move(left, window->frameGeometry().top());
}

void setOuterTop(QWidget *window, int top)
{
    window->move(window->frameGeometry().left(), top);
}

void setOuterWidth(QWidget *window, int width)
{
    window->resize(width - frameExtra(window).width(), window->height());
}

void setOuterHeight(QWidget *window, int height)
{
    window->resize(window->width(), height - frameExtra(window).height());
}

void setDesignedLook(QWidget *window, const QColor &colour)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    window->setFont(font);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, colour);
    window->setPalette(pal);
    window->setAutoFillBackground(true);
    // The colour is the design's, whatever the theme: a theme's light text
    // would hardly read on it.
    keepTextReadable(window, colour);
}

double textHeightRatio(const QWidget *window)
{
    return QFontMetrics(window->font()).height() / 13.0;
}

void scaleChildren(QWidget *root, double ratio)
{
    if (std::abs(ratio - 1.0) < 1e-9)
        return;
    const auto scaled = [ratio](int v) { return static_cast<int>(std::lround(v * ratio)); };
    for (QWidget *child : root->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        const QRect g = child->geometry();
        child->setGeometry(scaled(g.x()), scaled(g.y()), scaled(g.width()), scaled(g.height()));
        scaleChildren(child, ratio);
    }
}

} // namespace quorvel
