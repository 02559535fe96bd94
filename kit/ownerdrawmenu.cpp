#include "kit/ownerdrawmenu.h"

#include "kit/readabletext.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QShortcut>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

namespace quorvel {

TMenuItem::TMenuItem(QAction *action, QObject *parentComponent)
    : m_action(action)
    , m_parent(parentComponent)
    , m_caption(action->text())
{
}

void TMenuItem::setAccessibleName(const QString &name)
{
    QString text = name;
    // Taken literally: no letter of it becomes an access letter.
    text.replace(u'&', QStringLiteral("&&"));
    m_action->setText(text);
}

void TMenuItem::AdvancedDrawItem(TCanvas &ACanvas, QRect ARect, TOwnerDrawState State, bool TopLevel)
{
    if (OnAdvancedDrawItem) {
        OnAdvancedDrawItem(this, ACanvas, ARect, State);
        return;
    }
    drawDefault(ACanvas, ARect, State, TopLevel);
}

#ifdef _WIN32
// The system's own way, by its kind: flat menus repaint a bar item's
// background in the bar's colour, or highlighted while the item is hot-lit
// or selected; the newer look edges the item, raised when hot-lit and sunken
// when selected; the older fills a selected item with the highlight.
void TMenuItem::drawDefault(TCanvas &canvas, QRect rect, TOwnerDrawState state, bool topLevel) const
{
    const MenuLook &look = systemMenuLook();
    QPainter *p = canvas.painter;
    p->save();
    QColor text = canvas.FontColor;
    const bool lit = state & (odSelected | odHotLight);
    if (topLevel && look.system == MenuSystem::Flat) {
        p->fillRect(rect, lit ? look.menuHighlight : look.menuBar);
        if (lit)
            text = look.highlightText;
    } else if (topLevel && look.system == MenuSystem::Older && (state & odSelected)) {
        p->fillRect(rect, look.highlight);
    } else {
        p->fillRect(rect, canvas.BrushColor);
        if (topLevel && look.system == MenuSystem::Newer && lit) {
            const bool sunken = state & odSelected;
            const QColor topLeft = sunken ? look.shadow : look.light;
            const QColor bottomRight = sunken ? look.light : look.shadow;
            p->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), topLeft);
            p->fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), topLeft);
            p->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), bottomRight);
            p->fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), bottomRight);
        }
    }
    p->setPen(text);
    const int mnemonic = (state & odNoAccel) ? Qt::TextHideMnemonic : Qt::TextShowMnemonic;
    const QRect textRect = topLevel ? rect.adjusted(kMenuItemInset, 0, -kMenuItemInset, 0) : rect;
    p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | mnemonic, m_caption);
    p->restore();
}
#else
void TMenuItem::drawDefault(TCanvas &canvas, QRect rect, TOwnerDrawState state, bool topLevel) const
{
    QPainter *p = canvas.painter;
    p->save();
    p->fillRect(rect, canvas.BrushColor);
    if (topLevel && (state & (odSelected | odHotLight))) {
        // The item the keyboard or the pointer is on, pressed or not, gets a
        // frame in the window text colour: a one-pixel light and shadow edge
        // hardly shows on the menu colour, and the frame must be seen on the
        // menu colour and on the yellow of a coloured item alike.
        const QColor mark = QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
        const int w = kMenuHighlightWidth;
        p->fillRect(QRect(rect.left(), rect.top(), rect.width(), w), mark);
        p->fillRect(QRect(rect.left(), rect.bottom() - w + 1, rect.width(), w), mark);
        p->fillRect(QRect(rect.left(), rect.top(), w, rect.height()), mark);
        p->fillRect(QRect(rect.right() - w + 1, rect.top(), w, rect.height()), mark);
    }
    p->setPen(canvas.FontColor);
    const int mnemonic = (state & odNoAccel) ? Qt::TextHideMnemonic : Qt::TextShowMnemonic;
    const QRect textRect = topLevel ? rect.adjusted(kMenuItemInset, 0, -kMenuItemInset, 0) : rect;
    p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | mnemonic, m_caption);
    p->restore();
}
#endif

TMainMenu::TMainMenu(QMenuBar *bar)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    , m_bar(bar)
{
    setParent(bar);
    bar->setStyle(this);
#ifdef _WIN32
    // The bar in the system's menu font, as the system's own bar.
    bar->setFont(systemMenuLook().font);
#endif
    bar->installEventFilter(this);
    // The control the keyboard was on when the bar took it, for the bar to
    // hand it back (see eventFilter).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (now == m_bar && old && old != m_bar && old->window() == m_bar->window())
            m_returnFocus = old;
    });
    // F10 takes the keyboard to the bar, on its first item, and back again,
    // as on Windows and in KDE.
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), bar);
    connect(f10, &QShortcut::activated, this, [this] {
        if (m_bar->hasFocus()) {
            m_bar->setActiveAction(nullptr);
            giveKeyboardBack();
            return;
        }
        for (QAction *item : m_bar->actions()) {
            if (item->isVisible() && item->isEnabled()) {
                m_bar->setFocus(Qt::MenuBarFocusReason);
                m_bar->setActiveAction(item);
                return;
            }
        }
    });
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

TMenuItem *TMainMenu::itemWithText(const QString &text) const
{
    for (TMenuItem *item : m_items)
        if (item->action()->text() == text)
            return item;
    return nullptr;
}

void TMainMenu::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                            const QWidget *widget) const
{
    if (element == CE_MenuBarEmptyArea && widget == m_bar) {
        // The bar beside and below the items in the items' own colour.
#ifdef _WIN32
        const MenuLook &look = systemMenuLook();
        painter->fillRect(option->rect, look.system == MenuSystem::Flat ? look.menuBar : look.menu);
#else
        painter->fillRect(option->rect, option->palette.color(QPalette::Button));
#endif
        return;
    }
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
#ifdef _WIN32
    // The system's menu colours: the highlight for a selected item on the
    // older systems, grey text in an inactive window on the newer ones.
    const MenuLook &look = systemMenuLook();
    TCanvas canvas{painter, look.menuText, look.menu};
    if (look.system == MenuSystem::Older && (state & odSelected))
        canvas = TCanvas{painter, look.highlightText, look.highlight};
    else if (look.system != MenuSystem::Older && !active)
        canvas.FontColor = look.grayText;
#else
    const QPalette &pal = option->palette;
    // An inactive window's items are still there to be chosen: their grey
    // reads on the menu colour.
    const QColor text = pal.color(QPalette::Active, QPalette::ButtonText);
    const QColor fill = pal.color(QPalette::Button);
    TCanvas canvas{painter, active ? text : readableGrey(pal.color(QPalette::Disabled, QPalette::Text), text, fill),
                   fill};
#endif
    item->AdvancedDrawItem(canvas, option->rect, state, item->parentComponent() == m_bar);
}

QSize TMainMenu::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                                  const QWidget *widget) const
{
    if (type == CT_MenuBarItem && widget == m_bar) {
        // The caption's width, blanks included, and the inset on each side;
        // the bar gives every item its own height. The option carries the
        // action's text, which for a named item is not its caption.
        const auto *menuOption = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (!menuOption)
            return contentsSize;
        const TMenuItem *item = itemWithText(menuOption->text);
        QString caption = item ? item->Caption() : menuOption->text;
        caption.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(u'&').replace(u'\x01', u'&');
#ifdef _WIN32
        // As high as the system's menu bar.
        const int height = systemMenuLook().barHeight > 0 ? systemMenuLook().barHeight : contentsSize.height();
#else
        const int height = contentsSize.height();
#endif
        return {QFontMetrics(widget->font()).horizontalAdvance(caption) + 2 * kMenuItemInset, height};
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
        case QEvent::FocusIn:
            // A command chosen from the keyboard that opens another window
            // ends the bar's keyboard mode while that window has the focus,
            // and the bar then keeps its window's focus with no current
            // item: back in the window, keys would do nothing until a Tab.
            // The bar has the keyboard only in its keyboard mode.
            if (static_cast<QFocusEvent *>(event)->reason() != Qt::MenuBarFocusReason && !m_bar->activeAction()) {
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (m_bar->hasFocus() && !m_bar->activeAction())
                            giveKeyboardBack();
                    },
                    Qt::QueuedConnection);
            }
            break;
        case QEvent::KeyPress:
            // Reached by F10, the bar holds the keyboard outside its own
            // keyboard mode, which Escape and a chosen item end by handing
            // it back: here the bar hands it back itself once the key has
            // done its work.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_bar->hasFocus() && !m_bar->activeAction())
                        giveKeyboardBack();
                },
                Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return QProxyStyle::eventFilter(watched, event);
}

void TMainMenu::giveKeyboardBack()
{
    if (m_returnFocus && m_returnFocus->isVisible() && m_returnFocus->isEnabled()) {
        m_returnFocus->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Else the window's first control in tab order.
    QWidget *window = m_bar->window();
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

int TMainMenu::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    if (widget == m_bar && metric == PM_MenuBarItemSpacing)
        return 0;
#ifdef _WIN32
    // No margin around the items: the bar is as high as the system's.
    if (widget == m_bar &&
        (metric == PM_MenuBarVMargin || metric == PM_MenuBarHMargin || metric == PM_MenuBarPanelWidth))
        return 0;
#endif
    return QProxyStyle::pixelMetric(metric, option, widget);
}

} // namespace quorvel
