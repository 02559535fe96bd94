#pragma once

namespace quorvel {

// The mark's width: a control needs this much room inside its parent all
// round for the whole mark to show.
inline constexpr int kFocusMarkWidth = 2;

// Marks the control that has the keyboard with a frame two pixels wide just
// outside it, in the window's text colour: the style's own mark (a border
// recoloured in a blue close to the grey around it) is hard to see. Follows
// the focus in every window of the program; installed by the application
// object.
void installFocusMarks();

} // namespace quorvel
