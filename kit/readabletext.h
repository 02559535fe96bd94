#pragma once

class QColor;
class QWidget;

namespace quorvel {

// The contrast of two colours as the web's accessibility guidelines (WCAG
// 2.1) count it: from 1, the same, to 21, black on white.
double contrastRatio(const QColor &a, const QColor &b);

// What text needs against its background to be read by most people with low
// vision.
inline constexpr double kReadableContrast = 4.5;

// The colour to write text of colour text in on background: text itself
// where it reads, else the windows' designed text colour, black.
QColor readableText(const QColor &text, const QColor &background);

// A dimmed text colour that still reads on background, with some headroom
// for thin strokes: grey where it does, else the colour nearest grey on the
// way from grey to text that does (text itself at worst).
QColor readableGrey(const QColor &grey, const QColor &text, const QColor &background);

// Keeps the text of window, whose background is the design's fixed colour,
// readable on it: the theme's window text where it reads there, else the
// designed black. Taken again whenever the theme's colours change.
void keepTextReadable(QWidget *window, const QColor &background);

} // namespace quorvel
