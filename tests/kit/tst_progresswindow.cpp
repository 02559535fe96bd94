// The progress window on its own: every way to cancel asks once, the bar and
// the byte count follow what is known of the length, texts stay plain, every
// control has a name, and nothing is cut at a large font.
#include "kit/progresswindow.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;

namespace {

// Whether the widget shows the whole of text on one line in its own font.
bool fits(const QWidget *w, const QString &text)
{
    const QFontMetrics metrics(w->font());
    return w->width() >= metrics.horizontalAdvance(text) && w->height() >= metrics.height();
}

} // namespace

class TestProgressWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cancelAsksOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << u"button"_s;
        QTest::newRow("space on the focused button") << u"space"_s;
        QTest::newRow("return on the focused button") << u"return"_s;
        QTest::newRow("enter on the focused button") << u"enter"_s;
        QTest::newRow("escape") << u"escape"_s;
        QTest::newRow("window closed") << u"close"_s;
    }
    void cancelAsksOnce()
    {
        QFETCH(QString, how);
        ProgressWindow window(u"Quorvel"_s, u"Fetching"_s);
        QSignalSpy asked(&window, &ProgressWindow::cancelRequested);
        window.showCentred();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.focusWidget(), window.cancelButton());
        if (how == u"button")
            QTest::mouseClick(window.cancelButton(), Qt::LeftButton);
        else if (how == u"space")
            QTest::keyClick(window.focusWidget(), Qt::Key_Space);
        else if (how == u"return")
            QTest::keyClick(window.focusWidget(), Qt::Key_Return);
        else if (how == u"enter")
            QTest::keyClick(window.focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        else if (how == u"escape")
            QTest::keyClick(&window, Qt::Key_Escape);
        else
            window.close();
        QCOMPARE(asked.count(), 1);
        QVERIFY(!window.isVisible());
        window.reject(); // again: no second request
        QCOMPARE(asked.count(), 1);
    }

    void barAndCountFollowTheLength_data()
    {
        QTest::addColumn<qulonglong>("received");
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<int>("maximum"); // 0: busy
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("count");
        QTest::newRow("nothing yet, length unknown") << 0ull << -1ll << 0 << -1 << u"0 bytes received"_s;
        QTest::newRow("some, length unknown") << 1234ull << -1ll << 0 << -1 << u"1,234 bytes received"_s;
        QTest::newRow("half") << 1024ull << 2048ll << 100 << 50 << u"1,024 of 2,048 bytes received"_s;
        QTest::newRow("all") << 2048ull << 2048ll << 100 << 100 << u"2,048 of 2,048 bytes received"_s;
        QTest::newRow("empty body") << 0ull << 0ll << 100 << 100 << u"0 of 0 bytes received"_s;
        QTest::newRow("more than announced") << 3000ull << 2048ll << 100 << 100 << u"3,000 of 2,048 bytes received"_s;
        QTest::newRow("past 32 bits") << 6'000'000'000ull << 12'000'000'000ll << 100 << 50
                                      << u"6,000,000,000 of 12,000,000,000 bytes received"_s;
    }
    void barAndCountFollowTheLength()
    {
        QFETCH(qulonglong, received);
        QFETCH(qlonglong, total);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(QString, count);
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ProgressWindow window(u"Quorvel"_s, u"Fetching"_s);
        window.setBytes(received, total);
        QLocale::setDefault(before);
        QCOMPARE(window.bar()->minimum(), 0);
        QCOMPARE(window.bar()->maximum(), maximum);
        if (value >= 0)
            QCOMPARE(window.bar()->value(), value);
        QCOMPARE(window.bytesLabel()->text(), count);
    }

    // A text with markup in it is shown as it stands, tags and all.
    void textIsPlain()
    {
        const QString text = u"Downloading from <b>bank</b> &amp; <img src=x>..."_s;
        ProgressWindow window(u"Quorvel"_s, text);
        window.showCentred();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.textLabel()->text(), text);
        QVERIFY(fits(window.textLabel(), text));
    }

    void everyControlHasAName()
    {
        ProgressWindow window(u"Quorvel"_s, u"Fetching"_s);
        window.showCentred();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QList<QWidget *> controls{window.textLabel(), window.bytesLabel(), window.bar(), window.cancelButton()};
        for (QWidget *control : controls) {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(control);
            QVERIFY(face);
            QVERIFY2(!face->text(QAccessible::Name).isEmpty(), control->metaObject()->className());
        }
    }

    // At three times the usual text size, and with the longest count, every
    // text is shown whole.
    void nothingCutAtALargeFont()
    {
        const QFont before = QApplication::font();
        QFont large = before;
        large.setPixelSize(36);
        QApplication::setFont(large);
        const QString text = u"Downloading today's exchange rates from www.ecb.europa.eu..."_s;
        {
            ProgressWindow window(u"Quorvel"_s, text);
            window.showCentred();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.setBytes(6'000'000'000ull, 12'000'000'000ll);
            QTRY_VERIFY(fits(window.bytesLabel(), window.bytesLabel()->text()));
            QVERIFY(fits(window.textLabel(), text));
            QVERIFY(fits(window.cancelButton(), u"Cancel"_s));
            QVERIFY(window.bar()->height() > 0 && window.bar()->width() > 0);
        }
        QApplication::setFont(before);
    }
};

QTEST_MAIN(TestProgressWindow)
#include "tst_progresswindow.moc"
