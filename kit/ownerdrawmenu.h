#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QProxyStyle>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QMenuBar;
class QPainter;
class QWidget;

namespace quorvel {

// The draw state of a menu item, one bit per member.
using TOwnerDrawState = std::uint16_t;
enum : TOwnerDrawState {
    odSelected = 1u << 0,
    odDefault = 1u << 5,
    odHotLight = 1u << 6,
    odInactive = 1u << 7,
    odNoAccel = 1u << 8,
};

#ifdef _WIN32
// How Windows draws its menus, by the version it reports to the program:
// flat menus from 5.1 on (6.0 has none), the newer look above 4.0.
enum class MenuSystem { Older, Newer, Flat };
// The system's menu colours, font and bar height, and its kind, as the
// system gives them to this program (ownerdrawmenu_win.cpp).
struct MenuLook {
    MenuSystem system = MenuSystem::Flat;
    QColor menu, menuText, highlight, highlightText, grayText, menuHighlight, menuBar, light, shadow;
    QFont font;
    int barHeight = 0;
};
const MenuLook &systemMenuLook();
MenuSystem menuSystemOfVersion(unsigned major, unsigned minor);
#endif

// What a drawing handler paints with: the surface, the text colour and the
// fill colour. The default drawing uses whatever the two colours hold.
struct TCanvas {
    QPainter *painter = nullptr;
    QColor FontColor;
    QColor BrushColor;
};

class TMenuItem;
using TAdvancedMenuDrawItemEvent = std::function<void(TMenuItem *Sender, TCanvas &ACanvas, QRect ARect, TOwnerDrawState State)>;

// One owner-drawn item of a menu. Its drawing calls OnAdvancedDrawItem when
// one is attached and otherwise draws the item the default way.
class TMenuItem
{
public:
    TMenuItem(QAction *action, QObject *parentComponent);

    QAction *action() const { return m_action; }
    QObject *parentComponent() const { return m_parent; }
    // What the item shows: the action's text as it was when the item was made.
    QString Caption() const { return m_caption; }
    // What a screen reader says for the item, where its caption says nothing
    // in words (blanks and a sign): it becomes the action's text, which is
    // what the menu bar tells assistive technology; the caption stays.
    void setAccessibleName(const QString &name);
    TAdvancedMenuDrawItemEvent OnAdvancedDrawItem;

    void AdvancedDrawItem(TCanvas &ACanvas, QRect ARect, TOwnerDrawState State, bool TopLevel);

private:
    void drawDefault(TCanvas &canvas, QRect rect, TOwnerDrawState state, bool topLevel) const;

    QAction *m_action;
    QObject *m_parent;
    QString m_caption;
};

// Room on either side of a bar item's caption, for the frame that marks the
// item the keyboard or the pointer is on.
inline constexpr int kMenuItemInset = 3;
// That frame's width.
inline constexpr int kMenuHighlightWidth = 2;

// The menu bar's style: every item of the bar is owner-drawn, as wide as its
// caption in the menu font and the inset on each side, and as high as the
// bar; the bar right of the items is in the items' colour.
class TMainMenu : public QProxyStyle
{
public:
    explicit TMainMenu(QMenuBar *bar);
    ~TMainMenu() override;

    QMenuBar *bar() const { return m_bar; }
    TMenuItem *add(QAction *action);
    TMenuItem *itemFor(const QAction *action) const;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                           const QWidget *widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TMenuItem *itemWithText(const QString &text) const;
    // The keyboard back to where it was before the bar took it, or else to
    // the window's first control.
    void giveKeyboardBack();

    QMenuBar *m_bar;
    QPointer<QWidget> m_returnFocus;
    std::vector<TMenuItem *> m_items;
};

} // namespace quorvel
