#include "kit/ownerdrawmenu.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <qdrawutil.h>

namespace quorvel {

TMenuItem::TMenuItem(QAction *action, QObject *parentComponent)
    : m_action(action)
    , m_parent(parentComponent)
{
}

void TMenuItem::AdvancedDrawItem(TCanvas &ACanvas, QRect ARect, TOwnerDrawState State, bool TopLevel)
{
    if (OnAdvancedDrawItem) {
        OnAdvancedDrawItem(this, ACanvas, ARect, State);
        return;
    }
    drawDefault(ACanvas, ARect, State, TopLevel);
}

void TMenuItem::drawDefault(TCanvas &canvas, QRect rect, TOwnerDrawState state, bool topLevel) const
{
    QPainter *p = canvas.painter;
    p->save();
    p->fillRect(rect, canvas.BrushColor);
    if (topLevel) {
        // Pressed items sink in, hot-lit ones stand out.
        const QPalette pal = QGuiApplication::palette();
        if (state & odSelected)
            qDrawShadePanel(p, rect, pal, true, 1);
        else if (state & odHotLight)
            qDrawShadePanel(p, rect, pal, false, 1);
    }
    p->setPen(canvas.FontColor);
    const int mnemonic = (state & odNoAccel) ? Qt::TextHideMnemonic : Qt::TextShowMnemonic;
    p->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | mnemonic, m_action->text());
    p->restore();
}

TMainMenu::TMainMenu(QMenuBar *bar)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    , m_bar(bar)
{
    setParent(bar);
    bar->setStyle(this);
    bar->installEventFilter(this);
}

TMainMenu::~TMainMenu()
{
    qDeleteAll(m_items);
}

TMenuItem *TMainMenu::add(QAction *action)
{
    m_items.push_back(new TMenuItem(action, m_bar));
    return m_items.back();
}

TMenuItem *TMainMenu::itemFor(const QAction *action) const
{
    for (TMenuItem *item : m_items)
        if (item->action() == action)
            return item;
    return nullptr;
}

void TMainMenu::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                            const QWidget *widget) const
{
    const auto *menuOption = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    TMenuItem *item = nullptr;
    if (element == CE_MenuBarItem && menuOption && widget == m_bar)
        item = itemFor(m_bar->actionAt(option->rect.center()));
    if (!item) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }

    TOwnerDrawState state = 0;
    // The bar's own style option does not say whether its window is active.
    const bool active = widget->isActiveWindow();
    if (option->state & State_Sunken)
        state |= odSelected;
    else if (option->state & State_Selected)
        state |= odHotLight;
    if (!active)
        state |= odInactive;
    if (!styleHint(SH_UnderlineShortcut, option, widget))
        state |= odNoAccel;

    // The colours every item starts from; a drawing handler may replace them.
    const QPalette &pal = option->palette;
    TCanvas canvas{painter, active ? pal.color(QPalette::Active, QPalette::ButtonText)
                                   : pal.color(QPalette::Disabled, QPalette::Text),
                   pal.color(QPalette::Button)};
    item->AdvancedDrawItem(canvas, option->rect, state, item->parentComponent() == m_bar);
}

QSize TMainMenu::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                                  const QWidget *widget) const
{
    if (type == CT_MenuBarItem && widget == m_bar) {
        // Exactly the caption's width, blanks included; the bar gives every
        // item its own height.
        const auto *menuOption = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (!menuOption)
            return contentsSize;
        QString caption = menuOption->text;
        caption.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(u'&').replace(u'\x01', u'&');
        return {QFontMetrics(widget->font()).horizontalAdvance(caption), contentsSize.height()};
    }
    return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
}

bool TMainMenu::eventFilter(QObject *watched, QEvent *event)
{
    // The items' colours follow the window's activation, but the bar only
    // repaints by itself when the palette differs between active and
    // inactive, which the style's palette does not.
    if (watched == m_bar) {
        switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::ActivationChange:
            m_bar->update();
            break;
        default:
            break;
        }
    }
    return QProxyStyle::eventFilter(watched, event);
}

int TMainMenu::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    if (widget == m_bar && metric == PM_MenuBarItemSpacing)
        return 0;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

} // namespace quorvel
