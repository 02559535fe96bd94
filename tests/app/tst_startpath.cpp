#include "app/startpath.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImageReader>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmapCache>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;

namespace {

// A null QString stands for a variable that is not set.
std::optional<std::string> variable(const QString &value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toStdString();
}

bool imagePluginMapped()
{
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/maps");
    return maps.readAll().contains("/imageformats/");
}

// The converter window's kinds of controls: a menu bar, group boxes, a list,
// edits and buttons.
std::unique_ptr<QMainWindow> converterLikeWindow()
{
    auto window = std::make_unique<QMainWindow>();
    auto *bar = new QMenuBar(window.get());
    bar->addAction(u"About"_s);
    bar->addAction(u"Reference"_s);
    bar->addAction(u"News"_s);
    window->setMenuBar(bar);
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    for (const QString &title : {u"USD"_s, u"EUR"_s}) {
        auto *box = new QGroupBox(title);
        auto *inner = new QVBoxLayout(box);
        inner->addWidget(new QLineEdit(u"1,0865"_s));
        layout->addWidget(box);
    }
    auto *list = new QComboBox;
    list->addItems({u"USD  US dollar"_s, u"JPY  Japanese yen"_s});
    layout->addWidget(list);
    layout->addWidget(new QPushButton(u"From euro"_s));
    window->setCentralWidget(central);
    window->resize(243, 263);
    return window;
}

} // namespace

class TestStartPath : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void forcedPlatform_data()
    {
        QTest::addColumn<QString>("qpaPlatform");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<QString>("expected"); // null: Qt chooses

        const QString unset;
        QTest::newRow("X alone") << unset << u":0"_s << unset << u"xcb"_s;
        QTest::newRow("XWayland: X first, Wayland as fallback")
            << unset << u":0"_s << u"wayland-0"_s << u"xcb;wayland"_s;
        QTest::newRow("Wayland alone") << unset << unset << u"wayland-0"_s << unset;
        QTest::newRow("no display at all") << unset << unset << unset << unset;
        QTest::newRow("named platform stands under X") << u"offscreen"_s << u":0"_s << unset << unset;
        QTest::newRow("named Wayland stands under XWayland") << u"wayland"_s << u":0"_s << u"wayland-0"_s << unset;
        QTest::newRow("empty platform is none, as Qt takes it") << u""_s << u":0"_s << unset << u"xcb"_s;
        QTest::newRow("empty DISPLAY is no X server") << unset << u""_s << u"wayland-0"_s << unset;
        QTest::newRow("empty WAYLAND_DISPLAY is no Wayland") << unset << u":1"_s << u""_s << u"xcb"_s;
    }
    void forcedPlatform()
    {
        QFETCH(QString, qpaPlatform);
        QFETCH(QString, display);
        QFETCH(QString, waylandDisplay);
        QFETCH(QString, expected);
        const auto chosen =
            quorvel::forcedPlatform({variable(qpaPlatform), variable(display), variable(waylandDisplay)});
        QCOMPARE(chosen, variable(expected));
    }

    void initTestCase()
    {
        QVERIFY(!imagePluginMapped());
        prepareAfterApplication();
    }

    // Built and painted without loading a single image-format plugin.
    void converterWindowLoadsNoImagePlugin()
    {
        auto window = converterLikeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->grab();
        QVERIFY(!imagePluginMapped());
        // What the check would have seen loaded, had the start asked for it.
        QVERIFY(QImageReader::supportedImageFormats().contains("gif"));
    }

    // Yet drawn as the style draws it: the group-box frame read ahead is the
    // one Fusion reads for itself, and the menu bar's overflow button gets
    // its icon once it is drawn.
    void lookIsTheStyles()
    {
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(u"Fusion"_s));
        QVERIFY(fusion);

        QGroupBox box(u"USD"_s);
        box.resize(120, 80);
        const QImage withFrameReadAhead = box.grab().toImage();
        QPixmapCache::clear();
        QGroupBox reference(u"USD"_s);
        reference.setStyle(fusion.get());
        reference.resize(box.size());
        QCOMPARE(withFrameReadAhead, reference.grab().toImage());

        auto window = converterLikeWindow();
        const auto *overflow = window->menuBar()->findChild<QToolButton *>();
        QVERIFY(overflow);
        const QSize size(16, 16);
        const QImage icon = overflow->icon().pixmap(size).toImage();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon, fusion->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(size).toImage());
    }
};

QTEST_MAIN(TestStartPath)
#include "tst_startpath.moc"
