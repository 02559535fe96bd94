#include "forms/UnitMenusCouleurs.h"

#include <QMenuBar>
#include <utility>

namespace quorvel {

void DrawMenuItemDefault(TMenuItem *Item, TCanvas &Canvas, QRect Rect, TOwnerDrawState State)
{
    // Detached for this one drawing only: put back on every path out.
    struct Reattach {
        TMenuItem *item;
        TAdvancedMenuDrawItemEvent saved;
        ~Reattach() { item->OnAdvancedDrawItem = std::move(saved); }
    } guard{Item, std::exchange(Item->OnAdvancedDrawItem, nullptr)};
    const bool topLevel = qobject_cast<QMenuBar *>(Item->parentComponent()) != nullptr;
    Item->AdvancedDrawItem(Canvas, Rect, State, topLevel);
}

} // namespace quorvel
