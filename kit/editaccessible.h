#pragma once

namespace quorvel {

// The accessible interface of every one-line edit box of the program, in
// place of Qt's own: Qt 6.4's loops for ever on a word look-up at the end of
// the text, and answers look-ups at the end of the text with nothing, so that
// a screen reader drops the last character of a selection or says nothing of
// a box it enters. Here the text is cut into characters, words (each with
// the blanks after it), sentences and the one line the way assistive
// technology asks for them, every look-up answers from a list of the text's
// unit starts, and the text's one run of attributes spans the whole text.
// Installed through QAccessible::installFactory, with the word of a box's
// focus sent before the word of its caret (see FocusToldFirst).
void installEditBoxAccessibility();

} // namespace quorvel
