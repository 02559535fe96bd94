#pragma once

// What the windows ask of the system they run on, in one place: the files
// system_win.cpp and system_posix.cpp answer for each.

#include <Qt>

class QApplication;

namespace quorvel {

// The user's decimal mark as the regional settings give it now, not as they
// were at the start: '.' where they name none, or more than one ASCII
// character.
char systemDecimalMark();

// Turns the system's announcement that the user changed the regional
// settings into the QEvent::LocaleChange that the windows listen for, where
// the toolkit passes it on to nobody. Called once, by the application object.
void watchRegionalSettings(QApplication &application);

// How the program's starter asked the main window to show: on Windows the
// shortcut or the starting program may ask for it maximised, or minimised
// without activation. Elsewhere no platform gives such a request.
enum class StartShow { Normal, Maximized, MinimizedWithoutActivation };
StartShow requestedStartShow();

// The flags of a tool window with a title and a close box: Windows draws a
// close box only on a window with a system menu.
Qt::WindowFlags toolWindowFlags();

// Whether the window system tells the frame of a window that exists while it
// is not shown: Windows does; X11 only once the window is shown and framed.
bool frameKnownWhileHidden();

} // namespace quorvel
