/*
 * Checks how a program path is picked out of a command line, with a table of rows that one test
 * function runs through shell::programOfCommandLine. If the line has two quotes or more, the text
 * between the first two is the program. Without quotes it is the first word, and a single quote or
 * nothing but blanks gives no result.
 */
#include "shell/browseurl.h"

#include <QTest>

#include <string_view>

class ShellLogicTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void programOfCommandLine_data();
    void programOfCommandLine();
};

void ShellLogicTest::programOfCommandLine_data()
{
    QTest::addColumn<QByteArray>("commandLine");
    // Kept apart from the program, because an empty path that was found differs from no result at
    // all.
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("program");

    // Quoted program paths, as the HTML file type's command usually has them.
    QTest::newRow("quoted path, arguments dropped")
        << QByteArray(R"("C:\Program Files\Web Browser\browser.exe" -osint -url "%1")") << true
        << QByteArray(R"(C:\Program Files\Web Browser\browser.exe)");
    QTest::newRow("quoted path alone") << QByteArray(R"("C:\b.exe")") << true
                                       << QByteArray(R"(C:\b.exe)");
    // The quoted part wins although a whole word stands before it: the result is the DLL, not
    // rundll32.exe.
    QTest::newRow("first quoted part not at the start")
        << QByteArray(R"(rundll32.exe "C:\x y\viewer.dll",Open %1)") << true
        << QByteArray(R"(C:\x y\viewer.dll)");
    // Text that touches the quotes is dropped on both sides, so x"a b"y gives a b.
    QTest::newRow("quotes glued to text") << QByteArray(R"(x"a b"y)") << true
                                          << QByteArray("a b");
    QTest::newRow("three quotes: the first two count")
        << QByteArray(R"("/opt/a" "/opt/b)") << true << QByteArray("/opt/a");
    // The result holds a value here, and that value is an empty string.
    QTest::newRow("empty quotes give an empty path") << QByteArray(R"("" %1)") << true
                                                     << QByteArray();

    // No quote: the first word, as desktop entries usually write it.
    QTest::newRow("bare word with field code") << QByteArray("firefox %u") << true
                                               << QByteArray("firefox");
    // The three leading blanks are skipped; the word ends at the next blank.
    QTest::newRow("bare word, leading and inner blanks")
        << QByteArray("   /usr/bin/web-browser   --new-window  %u") << true
        << QByteArray("/usr/bin/web-browser");
    QTest::newRow("tab after the word") << QByteArray("browser\t%u") << true
                                        << QByteArray("browser");
    QTest::newRow("single word") << QByteArray("browser") << true << QByteArray("browser");

    // Nothing usable.
    QTest::newRow("one unpaired quote") << QByteArray(R"("C:\Program Files\b.exe %1)") << false
                                        << QByteArray();
    // One quote also rules out the first-word reading, so "browser" is not returned.
    QTest::newRow("unpaired quote after a word") << QByteArray(R"(browser "%u)") << false
                                                 << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << QByteArray();
    QTest::newRow("blanks only") << QByteArray(" \t  ") << false << QByteArray();
}

void ShellLogicTest::programOfCommandLine()
{
    QFETCH(QByteArray, commandLine);
    QFETCH(bool, found);
    QFETCH(QByteArray, program);

    // The view carries its length and points into commandLine, which outlives the call.
    const auto result = shell::programOfCommandLine(
        std::string_view(commandLine.constData(), std::size_t(commandLine.size())));
    QCOMPARE(result.has_value(), found);
    // An empty optional must not be dereferenced. The check above has already made sure that the
    // result agrees with found.
    if (found)
        QCOMPARE(QByteArray::fromStdString(*result), program);
}

QTEST_GUILESS_MAIN(ShellLogicTest)
#include "tst_shelllogic.moc"
