#include "kit/readabletext.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

double luminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

QColor mixed(const QColor &from, const QColor &to, double t)
{
    const QColor a = from.toRgb(), b = to.toRgb();
    const auto at = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(at(a.red(), b.red()), at(a.green(), b.green()), at(a.blue(), b.blue()));
}

// Takes the window's text colour again whenever the theme's colours change,
// which every widget is told of.
class ReadableText final : public QObject
{
public:
    ReadableText(QWidget *window, const QColor &background)
        : QObject(window)
        , m_window(window)
        , m_background(background)
    {
        apply();
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::ApplicationPaletteChange)
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    void apply()
    {
        // The theme's own text colour of each state, not ours from before.
        const QPalette theme = QApplication::palette(m_window);
        QPalette pal = m_window->palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            pal.setColor(group, QPalette::WindowText,
                         readableText(theme.color(group, QPalette::WindowText), m_background));
        m_window->setPalette(pal);
    }

    QWidget *m_window;
    QColor m_background;
};

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableText(const QColor &text, const QColor &background)
{
    return contrastRatio(text, background) >= kReadableContrast ? text : QColor(0, 0, 0);
}

QColor readableGrey(const QColor &grey, const QColor &text, const QColor &background)
{
    // Some headroom: the thin strokes of a small font seldom cover a pixel
    // whole, and a grey just at the mark shows under it on the screen.
    constexpr double aim = kReadableContrast + 0.5;
    constexpr int steps = 64;
    for (int i = 0; i < steps; ++i) {
        const QColor c = mixed(grey, text, static_cast<double>(i) / steps);
        if (contrastRatio(c, background) >= aim)
            return c;
    }
    return text;
}

void keepTextReadable(QWidget *window, const QColor &background)
{
    new ReadableText(window, background);
}

} // namespace quorvel
