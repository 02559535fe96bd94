// Run once per locale (see CMakeLists.txt), each run in a process started
// under that locale: the converter as a user drives it, with the rates file
// served from loopback. A run whose locale is not really in force fails.
#include "forms/Unit1.h"
#include "forms/addresses.h"
#include "kit/application.h"
#include "kit/messagebox.h"
#include "kit/numberrules.h"
#include "base/paths.h"
#include "rates/ratesplace.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/ratesfiles.h"
#include "tests/support/scopedoverride.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTest>

#include <clocale>
#include <limits>
#include <memory>
#include <vector>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;

namespace {

enum class Failure { Unreadable, Overflow, DivisionByZero, Invalid };

struct LocaleRow {
    const char *name;       // as in LANG
    const char16_t *mark;   // the locale's own decimal mark, as Qt and the C library give it
    char programMark;       // the mark the converter uses: "." stands in for a non-ASCII one
    Failure failure;        // the error this locale's run provokes
};

// Comma and point locales, and one whose mark is not ASCII.
constexpr LocaleRow kLocales[] = {
    {"de_DE.UTF-8", u",", ',', Failure::Unreadable},
    {"fr_FR.UTF-8", u",", ',', Failure::Overflow},
    {"it_IT.UTF-8", u",", ',', Failure::DivisionByZero},
    {"es_ES.UTF-8", u",", ',', Failure::Invalid},
    {"nl_NL.UTF-8", u",", ',', Failure::Unreadable},
    {"fi_FI.UTF-8", u",", ',', Failure::Overflow},
    {"pt_PT.UTF-8", u",", ',', Failure::DivisionByZero},
    {"de_CH.UTF-8", u".", '.', Failure::Invalid},
    {"en_US.UTF-8", u".", '.', Failure::Unreadable},
    {"en_IE.UTF-8", u".", '.', Failure::Overflow},
    {"ps_AF.UTF-8", u"\u066B", '.', Failure::DivisionByZero},
};

const LocaleRow *rowFor(const QByteArray &name)
{
    for (const LocaleRow &row : kLocales)
        if (name == row.name)
            return &row;
    return nullptr;
}

QByteArray servedFeed()
{
    QFile f(QStringLiteral(QUORVEL_TEST_DATA "/eurofxref-2019-04-11.xml"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestLocale : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        const QByteArray wanted = qgetenv("QUORVEL_TEST_LOCALE");
        row = rowFor(wanted);
        QVERIFY2(row, "QUORVEL_TEST_LOCALE names no row of the table");
        // A locale that is not installed leaves the process in "C" without
        // a word; the run would then prove nothing.
        const char *numeric = std::setlocale(LC_NUMERIC, nullptr);
        QVERIFY(numeric);
        QCOMPARE(QByteArray(numeric), wanted);
        QCOMPARE(QString::fromUtf8(std::localeconv()->decimal_point), QString::fromUtf16(row->mark));
        QCOMPARE(QLocale().decimalPoint(), QString::fromUtf16(row->mark));
        mark = QString(QChar::fromLatin1(row->programMark));
    }

    void init()
    {
        shown.clear();
        QFile::remove(QString::fromStdString(rates::ratesFilePath()));
    }

    // The number writing is the one piece that once asked the C library
    // for digits; its text must not follow the locale.
    void numbersAreWrittenWithTheProgramsMark()
    {
        struct Case {
            long double value;
            const char16_t *text; // "," stands for the mark
        };
        const Case cases[] = {
            {108.65L, u"108,65"},
            {1.0L / 3, u"0,333333333333333"},
            {0.00001L, u"1E-5"},
            {123456789012345678.0L, u"1,23456789012346E17"},
            {std::numeric_limits<long double>::max(), u"1,18973149535723E4932"},
            {-2.5L, u"-2,5"},
        };
        for (const Case &c : cases) {
            QString text = QString::fromUtf16(c.text);
            QCOMPARE(QString::fromStdString(writeNumber(c.value, row->programMark)), text.replace(u',', mark));
        }
    }

    // Typed, tabbed and entered as a user does, both ways, then one of the
    // four errors.
    void convertsThroughTheWindow()
    {
        const QByteArray feed = servedFeed();
        QVERIFY(!feed.isEmpty());
        testsupport::LoopbackServer server(testsupport::LoopbackServer::replies(
            {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(feed.size()) + "\r\n\r\n" + feed.toStdString()}));
        const testsupport::ScopedOverride served(
            addresses(), makeAddresses(QString::fromStdString(server.url("/stats/eurofxref/eurofxref-daily.xml")),
                                       u"http://127.0.0.1:1/"_s, u"http://127.0.0.1:1/news/"_s));
        auto form = std::make_unique<TForm1>();
        QCOMPARE(QString(QChar::fromLatin1(decimalMark())), mark);
        QVERIFY2(shown.empty(), shown.empty() ? "" : qPrintable(shown[0].text));
        QCOMPARE(form->ui->Label3->text(), u"1"_s + mark + u"1264"_s);

        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QCOMPARE(QApplication::focusWidget(), form->ui->Edit1);

        QTest::keyClicks(form->ui->Edit1, u"100"_s);
        QCOMPARE(afterTabs(3), form->ui->JvXPButton1);
        QTest::keyClick(form->ui->JvXPButton1, Qt::Key_Return);
        QCOMPARE(form->ui->Edit2->text(), u"112"_s + mark + u"64"_s);

        // Back: a new amount typed with a point, which becomes the mark.
        QCOMPARE(afterTabs(3), form->ui->Edit2);
        QTest::keyClicks(form->ui->Edit2, u"56.32"_s);
        QCOMPARE(afterTabs(3), form->ui->JvXPButton2);
        QTest::keyClick(form->ui->JvXPButton2, Qt::Key_Return);
        QCOMPARE(form->ui->Edit2->text(), u"56"_s + mark + u"32"_s);
        QCOMPARE(form->ui->Edit1->text(), u"50"_s);
        QVERIFY2(shown.empty(), shown.empty() ? "" : qPrintable(shown[0].text));

        QString expected;
        switch (row->failure) {
        case Failure::Unreadable:
            QCOMPARE(afterTabs(1), form->ui->Edit1);
            QTest::keyClicks(form->ui->Edit1, u"1.000.5"_s);
            QCOMPARE(afterTabs(3), form->ui->JvXPButton1);
            QTest::keyClick(form->ui->JvXPButton1, Qt::Key_Return);
            expected = u"'1"_s + mark + u"000"_s + mark + u"5' n'est pas une valeur en virgule flottante correcte."_s;
            break;
        case Failure::Overflow:
            QCOMPARE(afterTabs(1), form->ui->Edit1);
            QTest::keyClicks(form->ui->Edit1, u"1"_s + mark + u"1E4932"_s);
            QCOMPARE(afterTabs(3), form->ui->JvXPButton1);
            QTest::keyClick(form->ui->JvXPButton1, Qt::Key_Return);
            expected = u"Débordement en virgule flottante."_s;
            break;
        case Failure::DivisionByZero:
        case Failure::Invalid:
            // As a feed whose rate is 0.0000 shows it.
            form->ui->Label3->setCaption(u"0"_s + mark + u"0000"_s);
            QCOMPARE(afterTabs(2), form->ui->Edit2);
            QTest::keyClicks(form->ui->Edit2, row->failure == Failure::Invalid ? u"0"_s : u"5"_s);
            QCOMPARE(afterTabs(3), form->ui->JvXPButton2);
            QTest::keyClick(form->ui->JvXPButton2, Qt::Key_Return);
            expected = row->failure == Failure::Invalid ? u"Opération en virgule flottante incorrecte."_s
                                                        : u"Division par zéro en virgule flottante."_s;
            break;
        }
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].caption, u"Quorvel"_s);
        QCOMPARE(shown[0].text, expected);
        QVERIFY(shown[0].icon == BoxIcon::Error);
    }

    // What the window manager is given to show, not just the widget's title.
    void titleIsTheWindowsOwn()
    {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QProcess xprop;
        xprop.start(u"xprop"_s, {u"-id"_s, QString::number(form.winId()), u"_NET_WM_NAME"_s, u"WM_NAME"_s});
        QVERIFY2(xprop.waitForFinished(10000) && xprop.exitCode() == 0, "xprop (x11-utils) did not run");
        const QString out = QString::fromUtf8(xprop.readAllStandardOutput());
        QVERIFY2(out.contains(u"_NET_WM_NAME(UTF8_STRING) = \"Vantrelo\"\n"_s), qPrintable(out));
        QVERIFY2(out.contains(u"WM_NAME(UTF8_STRING) = \"Vantrelo\"\n"_s), qPrintable(out));
    }

private:
    // Presses Tab n times; where the focus lands.
    static QWidget *afterTabs(int n)
    {
        for (int i = 0; i < n; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget();
    }

    const LocaleRow *row = nullptr;
    QString mark;
    std::vector<BoxRequest> shown;
    // For the whole run: boxes captured, and the start-up download refused at
    // once (port 1 on loopback) unless a test serves it.
    const testsupport::ScopedOverride<MessageBoxHook> capturedBoxes{
        messageBoxHook(), [this](const BoxRequest &r) { shown.push_back(r); }};
    const testsupport::ScopedOverride<Addresses> closedPorts{
        addresses(), makeAddresses(u"http://127.0.0.1:1/stats/eurofxref/eurofxref-daily.xml"_s,
                                   u"http://127.0.0.1:1/"_s, u"http://127.0.0.1:1/news/"_s)};
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TestLocale test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_locale.moc"
