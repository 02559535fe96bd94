#include "kit/application.h"
#include "kit/errorreport.h"
#include "kit/messagebox.h"
#include "tests/support/scopedoverride.h"

#include <QTest>
#include <QTimer>

#include <stdexcept>
#include <vector>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;

class TestErrorReport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { shown.clear(); }

    void closingPeriod_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("letter") << u"Disk full"_s << u"Disk full."_s;
        QTest::newRow("digit") << u"code 42"_s << u"code 42."_s;
        QTest::newRow("period") << u"Done."_s << u"Done."_s;
        QTest::newRow("exclamation") << u"Stop!"_s << u"Stop!"_s;
        QTest::newRow("question mark sorts after the period") << u"Why?"_s << u"Why?."_s;
        QTest::newRow("closing parenthesis") << u"(x)"_s << u"(x)"_s;
        QTest::newRow("quote") << u"pour ''"_s << u"pour ''"_s;
        QTest::newRow("space") << u"end "_s << u"end "_s;
        QTest::newRow("line break") << u"end\n"_s << u"end\n"_s;
        QTest::newRow("slash sorts after the period") << u"a/"_s << u"a/."_s;
        QTest::newRow("accented letter") << u"Division par zéro"_s << u"Division par zéro."_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void closingPeriod()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(withClosingPeriod(message), expected);
    }

    // An error escaping a handler is shown once, captioned with the title and
    // the error icon, and the event loop goes on to the next event.
    void escapedErrorIsReportedAndLoopGoesOn()
    {
        bool laterEventRan = false;
        QTimer::singleShot(0, qApp, [] { throw std::runtime_error("Impossible d'ouvrir le fichier \"x\""); });
        QTimer::singleShot(5, qApp, [&] { laterEventRan = true; });
        QTRY_VERIFY(laterEventRan);
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].caption, u"Quorvel"_s);
        QCOMPARE(shown[0].text, u"Impossible d'ouvrir le fichier \"x\""_s);
        QCOMPARE(shown[0].icon, BoxIcon::Error);
    }

    void utf8MessagesKeepTheirAccents()
    {
        QTimer::singleShot(0, qApp, [] { throw std::runtime_error("Débordement en virgule flottante"); });
        QTRY_COMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].text, u"Débordement en virgule flottante."_s);
    }

private:
    std::vector<BoxRequest> shown;
    const testsupport::ScopedOverride<MessageBoxHook> capturedBoxes{
        messageBoxHook(), [this](const BoxRequest &r) { shown.push_back(r); }};
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TestErrorReport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorreport.moc"
