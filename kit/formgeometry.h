#pragma once

class QColor;
class QMargins;
class QWidget;
class QRect;

namespace quorvel {

// Places a top-level window by its outer frame: where the window system draws
// a frame, the frame is part of the given size.
// Whether the window system has told the window's frame: a framed window on
// screen.
bool hasKnownFrame(const QWidget *window);
// The frame around a top-level window's client area, as the window system
// counts it: on Windows what GetWindowRect reports, the borders Qt leaves out
// of its frame included; elsewhere the frame Qt reports. Null while unknown.
QMargins outerFrameMargins(const QWidget *window);
// The outer frame, as the window system reports it.
QRect outerGeometry(const QWidget *window);
void setOuterGeometry(QWidget *window, const QRect &outer);
// The outer frame a maximised or minimised window is restored to. Only
// Windows starts a window in those states; elsewhere this does nothing.
void setRestoredOuterGeometry(QWidget *window, const QRect &outer);
void setOuterLeft(QWidget *window, int left);
void setOuterTop(QWidget *window, int top);
void setOuterWidth(QWidget *window, int width);
void setOuterHeight(QWidget *window, int height);

// The font the windows were designed with ("MS Sans Serif" 8 pt, or the
// system's stand-in where it is not installed) and the window's colour, with
// text that reads on it under any theme (readabletext.h).
void setDesignedLook(QWidget *window, const QColor &colour);

// The ratio of the font's text height to the 13 pixels the windows were laid
// out for.
double textHeightRatio(const QWidget *window);
// Scales the places and sizes of every descendant of root by ratio.
void scaleChildren(QWidget *root, double ratio);

} // namespace quorvel
