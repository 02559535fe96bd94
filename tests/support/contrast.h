#pragma once

// Contrast of two colours as the web's accessibility guidelines count it,
// from 1 (the same) to 21 (black on white): counted here on its own, so that
// the tests do not take the program's word for it.

#include <QColor>

#include <algorithm>
#include <cmath>

namespace testsupport {

inline double luminance(const QColor &c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

inline double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace testsupport
