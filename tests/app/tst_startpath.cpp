#include "app/startpath.h"

#include <QTest>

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
};

QTEST_MAIN(TestStartPath)
#include "tst_startpath.moc"
