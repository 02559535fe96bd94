#include "kit/formgeometry.h"

#include "kit/readabletext.h"

#include <QColor>
#include <QFontMetrics>
#include <QMargins>
#include <QPalette>
#include <QRect>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace quorvel {

#ifdef _WIN32
// formgeometry_win.cpp: the native frame, null while the window has no
// native window; the place the native window is restored to.
QMargins nativeOuterFrameMargins(const QWidget *window);
void setNativeRestoredOuterGeometry(QWidget *window, const QRect &outer);
#endif

namespace {
QSize frameExtra(const QWidget *w)
{
    const QMargins m = outerFrameMargins(w);
    return {m.left() + m.right(), m.top() + m.bottom()};
}
} // namespace

QMargins outerFrameMargins(const QWidget *window)
{
#ifdef _WIN32
    if (const QMargins native = nativeOuterFrameMargins(window); !native.isNull())
        return native;
#endif
    const QRect f = window->frameGeometry();
    const QRect g = window->geometry();
    return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

QRect outerGeometry(const QWidget *window)
{
#ifdef _WIN32
    return window->geometry().marginsAdded(outerFrameMargins(window));
#else
    return window->frameGeometry();
#endif
}

bool hasKnownFrame(const QWidget *window)
{
    const QWindow *native = window->windowHandle();
    return native && native->isVisible() && !native->frameMargins().isNull();
}

void setOuterGeometry(QWidget *window, const QRect &outer)
{
#ifdef _WIN32
    // The native window tells its frame from the moment it exists, shown or
    // not, and the client area goes inside the frame Windows reports.
    if (window->isWindow())
        (void)window->winId();
    window->setGeometry(outer.marginsRemoved(outerFrameMargins(window)));
#else
    window->move(outer.topLeft());
    window->resize(outer.size() - frameExtra(window));
#endif
}

void setRestoredOuterGeometry([[maybe_unused]] QWidget *window, [[maybe_unused]] const QRect &outer)
{
#ifdef _WIN32
    setNativeRestoredOuterGeometry(window, outer);
#endif
}

void setOuterLeft(QWidget *window, int left)
{
    const QRect outer = outerGeometry(window);
    setOuterGeometry(window, outer.translated(left - outer.left(), 0));
}

void setOuterTop(QWidget *window, int top)
{
    const QRect outer = outerGeometry(window);
    setOuterGeometry(window, outer.translated(0, top - outer.top()));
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
