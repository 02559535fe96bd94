#pragma once

#include "kit/ownerdrawmenu.h"

namespace quorvel {

// Draws Item the default way in the colours Canvas holds now, from inside the
// item's own drawing handler, without that handler being called again.
void DrawMenuItemDefault(TMenuItem *Item, TCanvas &Canvas, QRect Rect, TOwnerDrawState State);

} // namespace quorvel
