#pragma once

#include <QString>

class QWidget;

namespace quorvel {

// Windows made of a plain widget are frames to assistive technology, as
// windows of a window class are; without this a screen reader sees such a
// window as a nameless filler and cannot tell the user which window is up.
// The edit boxes get an interface of our own too (kit/editaccessible.h).
// Installed by the application object.
void installWindowAccessibility();

// Has the screen reader say text once while the user stays on control, and
// leaves nothing behind: a screen reader speaks a change of the focused
// control's description, so the change to text is announced and the
// control has no description again a moment later (on the accessibility
// bus of Linux desktops the change is only announced and never made). Said every time, also when text is the same as
// before, so that a second conversion with the same result is heard too.
void announceThrough(QWidget *control, const QString &text);

} // namespace quorvel
