#pragma once

#include "kit/readabletext.h"

#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace quorvel {

// What a page view shows while it has no page, or no engine: a white area
// that can take the focus, with a layout for the page to come. Inline: each
// page view builds it without the control's code.
inline QWidget *newPageArea(QWidget *parent)
{
    auto *area = new QWidget(parent);
    area->setAutoFillBackground(true);
    QPalette palette = area->palette();
    palette.setColor(QPalette::Window, Qt::white);
    area->setPalette(palette);
    keepTextReadable(area, Qt::white);
    area->setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    return area;
}

} // namespace quorvel
