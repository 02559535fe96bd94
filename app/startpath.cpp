#include "app/startpath.h"

#include <QApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>

#include <cstdlib>
#include <optional>

namespace quorvel {

namespace {

bool isSet(const std::optional<std::string> &value)
{
    return value && !value->empty();
}

#ifndef _WIN32
std::optional<std::string> environmentValue(const char *name)
{
    if (const char *value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}
#endif

// An icon of the style's that is looked up only when first drawn or measured,
// as the style would have given it for the same option and widget. A copy
// made before then looks it up on its own; one made after shares it.
class DeferredStandardIcon : public QIconEngine
{
public:
    DeferredStandardIcon(QStyle *style, QStyle::StandardPixmap which, const QStyleOption *option,
                         const QWidget *widget)
        : m_style(style)
        , m_which(which)
        , m_widget(const_cast<QWidget *>(widget))
    {
        if (option)
            m_option = *option;
    }

    QIconEngine *clone() const override { return new DeferredStandardIcon(*this); }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        made().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return made().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return made().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return made().pixmap(size, scale, mode, state);
    }
    void addPixmap(const QPixmap &pixmap, QIcon::Mode mode, QIcon::State state) override
    {
        made().addPixmap(pixmap, mode, state);
    }
    void addFile(const QString &fileName, const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        made().addFile(fileName, size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return made().availableSizes(mode, state);
    }
    QString iconName() override { return made().name(); }
    bool isNull() override { return made().isNull(); }

private:
    QIcon &made()
    {
        if (!m_made) {
            m_made = true;
            // A style gone by now (the application's style replaced) leaves
            // the icon empty.
            if (m_style)
                m_icon = m_style->standardIcon(m_which, m_option ? &*m_option : nullptr, m_widget.data());
        }
        return m_icon;
    }

    QPointer<QStyle> m_style;
    QStyle::StandardPixmap m_which;
    std::optional<QStyleOption> m_option;
    QPointer<QWidget> m_widget;
    bool m_made = false;
    QIcon m_icon;
};

// The toolkit's own style, but for the icons of the overflow buttons of menu
// bars and tool bars. Each bar makes its button's icon as the bar is built,
// though the button shows only when the items do not fit the bar, and Qt
// reads that icon's PNG file by first loading every image-format plugin
// installed (GIF, ICO and JPEG at least) to ask each one whether it reads
// PNG: a cost to every start for a button that usually never shows. Those
// two icons are looked up when first drawn instead; every other call goes
// to the style unchanged.
class StartStyle : public QProxyStyle
{
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
    {
        if (which != SP_ToolBarHorizontalExtensionButton && which != SP_ToolBarVerticalExtensionButton)
            return QProxyStyle::standardIcon(which, option, widget);
        return QIcon(new DeferredStandardIcon(baseStyle(), which, option, widget));
    }
};

// While it lives, Qt finds no plugin folder, so that an image read meanwhile
// uses Qt's built-in readers alone. Qt's plugin lists are each made from the
// folders of the moment they are first needed and only ever grow, so lists
// already made keep their plugins, and one first needed meanwhile gains its
// plugins when the folders come back.
class BuiltInImageReadersOnly
{
public:
    BuiltInImageReadersOnly()
        : m_folders(QCoreApplication::libraryPaths())
    {
        QCoreApplication::setLibraryPaths({});
    }
    ~BuiltInImageReadersOnly() { QCoreApplication::setLibraryPaths(m_folders); }
    BuiltInImageReadersOnly(const BuiltInImageReadersOnly &) = delete;
    BuiltInImageReadersOnly &operator=(const BuiltInImageReadersOnly &) = delete;

private:
    QStringList m_folders;
};

// Fusion draws a group box's frame from a PNG file of Qt's own and keeps it
// in the pixmap cache; the first read of it would load every image-format
// plugin (see StartStyle). Fusion's images are all PNG files, which Qt's
// built-in reader reads, so the frame is drawn once now with no plugin to
// be had, and the main window's group boxes find it cached.
void cacheFusionFrame(QStyle *fusion)
{
    const BuiltInImageReadersOnly builtInOnly;
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QStyleOptionFrame option;
    option.rect = image.rect();
    fusion->drawPrimitive(QStyle::PE_FrameGroupBox, &option, &painter, nullptr);
}

} // namespace

std::optional<std::string> forcedPlatform(const WindowSystemEnvironment &env)
{
    // Qt itself takes an empty QT_QPA_PLATFORM as none.
    if (isSet(env.qpaPlatform) || !isSet(env.display))
        return std::nullopt;
    if (isSet(env.waylandDisplay))
        return std::string("xcb;wayland");
    return std::string("xcb");
}

void prepareBeforeApplication()
{
#ifndef _WIN32
    // (Windows has one window system, and Wine passes a DISPLAY of its own on.)
    const WindowSystemEnvironment env{environmentValue("QT_QPA_PLATFORM"), environmentValue("DISPLAY"),
                                      environmentValue("WAYLAND_DISPLAY")};
    if (const auto platform = forcedPlatform(env))
        ::setenv("QT_QPA_PLATFORM", platform->c_str(), 1);
#else
    // The windows are laid out in device pixels, and their controls grow with
    // the text height, which follows the system's dpi: Qt's own scaling on
    // top of that would move the designed places and double the growth.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", QByteArrayLiteral("0"));
#endif

    // The menu bar stays in the window. It is owner-drawn (kit/ownerdrawmenu.h),
    // and a desktop's global menu, which Qt would otherwise hand it to, draws
    // its items its own way. Keeping it also spares the start a D-Bus round
    // trip on the main thread: to learn whether a global menu is on offer, Qt
    // asks the session bus as the first menu bar is made. The accessibility
    // bridge's own use of the bus is left as Qt makes it, as any Qt window has
    // it: it is how a screen reader that the user turned on finds the program
    // (where no session bus is set up, that is also where libdbus tries to
    // launch one).
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
}

void prepareAfterApplication()
{
    auto *style = new StartStyle;
    QApplication::setStyle(style);
    if (QStyle *base = style->baseStyle(); base->name().compare(u"fusion", Qt::CaseInsensitive) == 0)
        cacheFusionFrame(base);
}

} // namespace quorvel
