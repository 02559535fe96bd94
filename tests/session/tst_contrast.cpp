// The windows' text as a low-vision user reads it, under a window manager
// (with-openbox.sh) and under whatever theme the run is given (the light
// default, or a dark desktop theme through Debian's GTK 3 platform theme):
// text on the design's fixed window colours, and the menu bar's items of an
// inactive window, measured from the X server's pixels at 4.5:1 or better.

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/addresses.h"
#include "kit/application.h"
#include "kit/messagebox.h"
#include "kit/randomdraw.h"
#include "kit/webview/webview.h"
#include "base/paths.h"
#include "rates/ratesplace.h"
#include "tests/support/blankwebview.h"
#include "tests/support/checked.h"
#include "tests/support/quietwindows.h"
#include "tests/support/contrast.h"
#include "tests/support/ratesfiles.h"
#include "tests/support/scopedoverride.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScreen>
#include <QStyleOptionGroupBox>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;
using testsupport::contrast;

namespace {

constexpr int kWait = 20000;

const QByteArray kFeed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<gesmes:Envelope>\n"
                         "\t<Cube>\n"
                         "\t\t<Cube time='2026-12-15'>\n"
                         "\t\t\t<Cube currency='USD' rate='1.0865'/>\n"
                         "\t\t</Cube>\n"
                         "\t</Cube>\n"
                         "</gesmes:Envelope>\n";

// What text on the screen shows in a rectangle: the background is the
// colour most of its pixels have, the text's colour the pixel that stands
// out from it most (the core of a stroke; the edges blend into the
// background).
struct TextOnScreen {
    QColor background;
    QColor text;
    double contrast = 1;
};

TextOnScreen readText(const QRect &onScreen)
{
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) & 0xffffff];
    TextOnScreen t;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            t.background = QColor::fromRgb(it.key());
        }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double c = contrast(QColor::fromRgb(it.key()), t.background);
        if (c > t.contrast) {
            t.contrast = c;
            t.text = QColor::fromRgb(it.key());
        }
    }
    return t;
}

QRect onScreen(const QWidget *w, const QRect &local)
{
    return {w->mapToGlobal(local.topLeft()), local.size()};
}

// Where a group box's title stands, as its style places it, down to where
// the box's controls begin, the focus mark around them included: their
// frames are not the title's text.
QRect titleRect(const QGroupBox *box)
{
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.textAlignment = box->alignment();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    QRect r = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    for (const QWidget *child : box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->geometry().adjusted(-3, -3, 3, 3).intersects(r))
            r.setBottom(std::min(r.bottom(), child->y() - 4));
    return r;
}

QString describe(const TextOnScreen &t)
{
    return u"%1 on %2, %3:1"_s.arg(t.text.name(), t.background.name()).arg(t.contrast, 0, 'f', 2);
}

} // namespace

class TestContrast : public QObject
{
    Q_OBJECT
private:
    const testsupport::QuietWindows quiet{u"127.0.0.1:1"_s};

    // Waits until the screen shows text in the rectangle (a background and a
    // text colour besides), then reads it.
    static TextOnScreen shownText(const QRect &rect)
    {
        TextOnScreen t;
        (void)QTest::qWaitFor([&] { return (t = readText(rect)).text.isValid(); }, kWait);
        return t;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The run's theme is in effect: a dark one shows light text on dark
        // windows, the default dark text on light ones.
        const QPalette theme = QGuiApplication::palette();
        const bool dark = qEnvironmentVariable("QUORVEL_TEST_THEME") == u"dark";
        qInfo("theme %s: window %s, text %s", dark ? "dark" : "default", qPrintable(theme.window().color().name()),
              qPrintable(theme.windowText().color().name()));
        QCOMPARE(theme.window().color().lightness() < 128, dark);
        QCOMPARE(theme.windowText().color().lightness() > 128, dark);

        {
            const testsupport::ScopedOverride drawn(scriptedDraws(), {0, 0});
            new TForm1;
            new TForm2;
        }
        // The rate shown as when the user picks the dollar.
        QVERIFY(testsupport::writeFile(QString::fromStdString(rates::ratesFilePath()), kFeed));
        Form1->ComboBox1Select(Form1->ui->ComboBox1);
        Form1->show();
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1, kWait));
        QVERIFY(!Form1->ui->Label3->text().isEmpty());
    }

    void cleanupTestCase()
    {
        delete Form2;
        Form2 = nullptr;
        delete Form1;
        Form1 = nullptr;
    }

    // The rate line and every box title on the window's own grey-blue.
    void textOnTheWindowColour_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"Label1", "Label3", "Label2", "GroupBox1", "GroupBox2", "GroupBox3", "GroupBox4"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void textOnTheWindowColour()
    {
        QFETCH(QString, name);
        QWidget *w = Form1->findChild<QWidget *>(name);
        QVERIFY(w);
        const auto *box = qobject_cast<QGroupBox *>(w);
        const QRect rect = onScreen(w, box ? titleRect(box) : w->rect());
        const TextOnScreen t = shownText(rect);
        qInfo("%s: %s", qPrintable(name), qPrintable(describe(t)));
        // The design's colour shows around the text, whatever the theme.
        QCOMPARE(t.background, QColor(167, 179, 180));
        QVERIFY2(t.contrast >= 4.5, qPrintable(describe(t)));
    }

    // A theme changed while the program runs, to light text: the rate line
    // takes the designed black again. The new theme's box colour, in the
    // empty amount box, shows when the window has been drawn anew.
    void textReadsAfterAThemeChange()
    {
        const QPalette before = QGuiApplication::palette();
        QPalette changed = before;
        changed.setColor(QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
        const QColor box(0x20, 0x40, 0x60);
        changed.setColor(QPalette::Base, box);
        QApplication::setPalette(changed);
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        QLineEdit *empty = Form1->ui->Edit2;
        QVERIFY(empty->text().isEmpty());
        const QRect inside = onScreen(empty, empty->rect().adjusted(4, 4, -4, -4));
        QTRY_COMPARE_WITH_TIMEOUT(readText(inside).background, box, kWait);
        const TextOnScreen t = shownText(onScreen(Form1->ui->Label1, Form1->ui->Label1->rect()));
        qInfo("after the change: %s", qPrintable(describe(t)));
        QVERIFY2(t.contrast >= 4.5, qPrintable(describe(t)));
    }

    // "Reference" and ">" of an inactive window are grey, and read.
    void inactiveMenuItems()
    {
        QMenuBar *bar = Form1->ui->MainMenu1;
        // Active first, in the theme's text colour: the bar may still show
        // the window as it was before it was first activated.
        const QColor themeText = QGuiApplication::palette().color(QPalette::Active, QPalette::ButtonText);
        QHash<QAction *, QColor> activeText;
        for (QAction *item : {Form1->ui->Reference1, Form1->ui->N1}) {
            const QRect rect = onScreen(bar, bar->actionGeometry(item));
            TextOnScreen t;
            // Near it: a thin stroke may not cover a pixel whole.
            QTRY_VERIFY_WITH_TIMEOUT((t = readText(rect)).text.isValid() && contrast(t.text, themeText) < 1.2, kWait);
            activeText[item] = t.text;
        }

        QWidget other;
        other.setWindowTitle(u"Other"_s);
        other.resize(200, 100);
        other.move(600, 600);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other, kWait));
        QTRY_VERIFY_WITH_TIMEOUT(!Form1->isActiveWindow(), kWait);
        for (QAction *item : {Form1->ui->Reference1, Form1->ui->N1}) {
            const QRect rect = onScreen(bar, bar->actionGeometry(item));
            TextOnScreen t;
            // Drawn again as inactive.
            QTRY_VERIFY_WITH_TIMEOUT((t = readText(rect)).text.isValid() && contrast(t.text, activeText[item]) > 1.2,
                                     kWait);
            qInfo("%s inactive: %s (active %s)", qPrintable(item->objectName()), qPrintable(describe(t)),
                  qPrintable(activeText[item].name()));
            QVERIFY2(t.contrast >= 4.5, qPrintable(item->objectName() + u": "_s + describe(t)));
        }
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TestContrast test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_contrast.moc"
