// The rates feed's offline half: the rate lookup, the line joining and file
// reading, the rates-file path rule, the address encoding and the rates
// file's creation, locking and errors.
#include "rates/download.h"
#include "rates/loadfile.h"
#include "rates/lookup.h"
#include "rates/paths.h"
#include "rates/ratesfile.h"
#include "tests/support/ratesfiles.h"
#include "tests/support/scopedoverride.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace {

std::string bytes(const QByteArray &b)
{
    return b.toStdString();
}

using testsupport::readFile;
using testsupport::writeFile;

// The message a call throws, or "<no error>".
template<typename F>
std::string errorOf(F &&call)
{
    try {
        call();
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "<no error>";
}

const QByteArray feedSample =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<gesmes:Envelope>\r\n"
    "\t<Cube>\r\n"
    "\t\t<Cube time='2024-05-17'>\r\n"
    "\t\t\t<Cube currency='USD' rate='1.0867'/>\r\n"
    "\t\t\t<Cube currency='JPY' rate='169.03'/>\r\n"
    "\t\t\t<Cube currency='HUF' rate='384.48'/>\r\n"
    "\t\t</Cube>\r\n"
    "\t</Cube>\r\n"
    "</gesmes:Envelope>\r\n";

} // namespace

class RatesTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookup_data();
    void lookup();
    void joinLines_data();
    void joinLines();
    void loadFileReadsAndJoins();
    void loadFileMissing();
    void executableDirectory_data();
    void executableDirectory();
    void ratesFileBesideExecutable();
    void encodeAddress_data();
    void encodeAddress();
    void outputFileStartsEmptyAndCuts();
    void outputFileOnDirectory();
    void outputFileLocks();
    void deleteOnlyFiles();
};

void RatesTextTest::lookup_data()
{
    QTest::addColumn<QByteArray>("feed");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<char>("mark");
    QTest::addColumn<QByteArray>("rate");

    QTest::newRow("usd in the bank's file") << feedSample << QByteArray("USD") << ',' << QByteArray("1,0867");
    QTest::newRow("point mark keeps the value") << feedSample << QByteArray("USD") << '.' << QByteArray("1.0867");
    QTest::newRow("later element") << feedSample << QByteArray("HUF") << ',' << QByteArray("384,48");
    QTest::newRow("two dots, two marks") << QByteArray("<Cube currency='XYZ' rate='1.2.3'/>") << QByteArray("XYZ")
                                         << ',' << QByteArray("1,2,3");
    QTest::newRow("empty value") << QByteArray("<Cube currency='USD' rate=''/>") << QByteArray("USD") << ','
                                 << QByteArray();
    QTest::newRow("empty feed") << QByteArray() << QByteArray("USD") << ',' << QByteArray();
    QTest::newRow("code not published") << feedSample << QByteArray("GBP") << ',' << QByteArray();
    QTest::newRow("lower-case code") << feedSample << QByteArray("usd") << ',' << QByteArray();
    QTest::newRow("prefix of a code") << feedSample << QByteArray("US") << ',' << QByteArray();
    QTest::newRow("first of two") << QByteArray("<Cube currency='USD' rate='1.1'/><Cube currency='USD' rate='2.2'/>")
                                  << QByteArray("USD") << ',' << QByteArray("1,1");
    QTest::newRow("text ends after the pattern") << QByteArray("<Cube currency='USD' rate='") << QByteArray("USD")
                                                 << ',' << QByteArray();
    QTest::newRow("no closing quote") << QByteArray("<Cube currency='USD' rate='1.0867/>\r\n") << QByteArray("USD")
                                      << ',' << QByteArray();
    QTest::newRow("double quotes") << QByteArray("<Cube currency=\"USD\" rate=\"1.0867\"/>") << QByteArray("USD")
                                   << ',' << QByteArray();
    QTest::newRow("attributes swapped") << QByteArray("<Cube rate='1.0867' currency='USD'/>") << QByteArray("USD")
                                        << ',' << QByteArray();
    QTest::newRow("two spaces") << QByteArray("<Cube currency='USD'  rate='1.0867'/>") << QByteArray("USD") << ','
                                << QByteArray();
    QTest::newRow("value kept as written") << QByteArray("<Cube currency='USD' rate=' 1.50 x'/>")
                                           << QByteArray("USD") << ',' << QByteArray(" 1,50 x");
    QTest::newRow("closing quote far away") << QByteArray("<Cube currency='USD' rate='1.5\r\n<a b='c'/>")
                                            << QByteArray("USD") << ',' << QByteArray("1,5\r\n<a b=");
}

void RatesTextTest::lookup()
{
    QFETCH(QByteArray, feed);
    QFETCH(QByteArray, code);
    QFETCH(char, mark);
    QFETCH(QByteArray, rate);
    QCOMPARE(QByteArray::fromStdString(rates::getspecfromstrxml(bytes(code), bytes(feed), mark)), rate);
}

void RatesTextTest::joinLines_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("joined");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("lf only") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("cr only") << QByteArray("a\rb\r") << QByteArray("a\r\nb\r\n");
    QTest::newRow("crlf kept") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("last line without break") << QByteArray("a\nlast") << QByteArray("a\r\nlast\r\n");
    QTest::newRow("lf cr is two breaks") << QByteArray("a\n\rb") << QByteArray("a\r\n\r\nb\r\n");
    QTest::newRow("empty lines kept") << QByteArray("\n\n") << QByteArray("\r\n\r\n");
    QTest::newRow("lone cr") << QByteArray("\r") << QByteArray("\r\n");
    QTest::newRow("nul ends the text") << QByteArray("a\nb\0c\nd", 8) << QByteArray("a\r\nb\r\n");
    QTest::newRow("nul first") << QByteArray("\0abc\n", 5) << QByteArray();
    QTest::newRow("other bytes untouched") << QByteArray("\t\xE9\xFF x\n") << QByteArray("\t\xE9\xFF x\r\n");
}

void RatesTextTest::joinLines()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, joined);
    QCOMPARE(QByteArray::fromStdString(rates::joinLinesCrLf(std::string_view(input.constData(), input.size()))), joined);
}

void RatesTextTest::loadFileReadsAndJoins()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("temp.xml"));
    QByteArray content;
    for (int i = 0; i < 3000; ++i) // larger than any one read
        content += "<Cube currency='USD' rate='1.0867'/>\n";
    QVERIFY(writeFile(path, content));
    QByteArray expected = content;
    expected.replace("\n", "\r\n");
    QCOMPARE(QByteArray::fromStdString(rates::LoadFile(path.toStdString())), expected);

    QVERIFY(writeFile(path, QByteArray()));
    QCOMPARE(rates::LoadFile(path.toStdString()), std::string());
}

void RatesTextTest::loadFileMissing()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("temp.xml")).toStdString();
    QCOMPARE(errorOf([&] { rates::LoadFile(path); }),
             "Impossible d'ouvrir le fichier \"" + path + "\". No such file or directory");

    // A relative path is reported in full.
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const std::string message = errorOf([] { rates::LoadFile("./gone.xml"); });
    QDir::setCurrent(old);
    QCOMPARE(message, "Impossible d'ouvrir le fichier \"" + dir.path().toStdString()
                          + "/gone.xml\". No such file or directory");
}

void RatesTextTest::executableDirectory_data()
{
    QTest::addColumn<QByteArray>("exe");
    QTest::addColumn<QByteArray>("directory");

    QTest::newRow("usual") << QByteArray("/opt/quorvel/bin/quorvel") << QByteArray("/opt/quorvel/bin");
    QTest::newRow("root keeps its separator") << QByteArray("/quorvel") << QByteArray("/");
    QTest::newRow("doubled separator stays") << QByteArray("/opt//quorvel") << QByteArray("/opt//");
    QTest::newRow("no separator") << QByteArray("quorvel") << QByteArray();
    QTest::newRow("relative") << QByteArray("bin/quorvel") << QByteArray("bin");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void RatesTextTest::executableDirectory()
{
    QFETCH(QByteArray, exe);
    QFETCH(QByteArray, directory);
    QCOMPARE(QByteArray::fromStdString(rates::executableDirectory(bytes(exe))), directory);
    // The rates file then lands in that root: "/" + "/temp.xml".
    if (exe == "/quorvel")
        QCOMPARE(rates::executableDirectory(bytes(exe)) + "/temp.xml", std::string("//temp.xml"));
}

void RatesTextTest::ratesFileBesideExecutable()
{
    QCOMPARE(QString::fromStdString(rates::ratesFilePath()),
             QCoreApplication::applicationDirPath() + QStringLiteral("/temp.xml"));
}

void RatesTextTest::encodeAddress_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("encoded");

    QTest::newRow("bank address unchanged")
        << QByteArray("http://www.ecb.europa.eu/stats/eurofxref/eurofxref-daily.xml")
        << QByteArray("http://www.ecb.europa.eu/stats/eurofxref/eurofxref-daily.xml");
    QTest::newRow("space and percent") << QByteArray("http://h/a b%c") << QByteArray("http://h/a%20b%25c");
    QTest::newRow("each listed character") << QByteArray("# % * + < >") << QByteArray("%23%20%25%20%2A%20%2B%20%3C%20%3E");
    QTest::newRow("high bytes upper-case hex") << QByteArray("/caf\xC3\xA9\xFF") << QByteArray("/caf%C3%A9%FF");
    QTest::newRow("others pass") << QByteArray("http://u:p@h:8080/a/b?x=1&y=[2]~'\"{}|^`!$()=,;@")
                                 << QByteArray("http://u:p@h:8080/a/b?x=1&y=[2]~'\"{}|^`!$()=,;@");
    QTest::newRow("already encoded is encoded again") << QByteArray("%20") << QByteArray("%2520");
}

void RatesTextTest::encodeAddress()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, encoded);
    QCOMPARE(QByteArray::fromStdString(rates::encodeAddress(bytes(address))), encoded);
}

void RatesTextTest::outputFileStartsEmptyAndCuts()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("temp.xml"));
    QVERIFY(writeFile(path, "old content that must go"));
    {
        rates::OutputFile out(path.toStdString());
        QCOMPARE(readFile(path), QByteArray());
        out.write("redirect junk", 13);
        out.rewind();
        QCOMPARE(readFile(path), QByteArray());
        out.write("final body", 10);
        out.cutHere();
        QCOMPARE(out.size(), std::uint64_t(10));
    }
    QCOMPARE(readFile(path), QByteArray("final body"));
}

void RatesTextTest::outputFileOnDirectory()
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString();
    QCOMPARE(errorOf([&] { rates::OutputFile out(path); }),
             "Impossible de créer le fichier \"" + path + "\". Is a directory");

    if (::geteuid() != 0) { // root writes anywhere
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        const std::string file = path + "/temp.xml";
        QCOMPARE(errorOf([&] { rates::OutputFile out(file); }),
                 "Impossible de créer le fichier \"" + file + "\". Permission denied");
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

void RatesTextTest::outputFileLocks()
{
    QTemporaryDir dir;
    const QString qpath = dir.filePath(QStringLiteral("temp.xml"));
    const std::string path = qpath.toStdString();
    const std::string busy = "Impossible de créer le fichier \"" + path + "\". Resource temporarily unavailable";
    const testsupport::ScopedOverride shortWait(rates::fileLockWait(), std::chrono::milliseconds(100));

    {
        // While written, nobody reads it and nobody else writes it, however
        // long they wait.
        rates::OutputFile out(path);
        QCOMPARE(errorOf([&] { rates::LoadFile(path); }),
                 "Impossible d'ouvrir le fichier \"" + path + "\". Resource temporarily unavailable");
        QCOMPARE(errorOf([&] { rates::OutputFile second(path); }), busy);
    }
    QCOMPARE(errorOf([&] { rates::LoadFile(path); }), std::string("<no error>"));

    // A reader's hold makes creation fail without costing the reader its bytes.
    QVERIFY(writeFile(qpath, "kept"));
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    QVERIFY(reader >= 0);
    QCOMPARE(::flock(reader, LOCK_SH | LOCK_NB), 0);
    const std::string message = errorOf([&] { rates::OutputFile out(path); });
    ::close(reader);
    QCOMPARE(message, busy);
    QCOMPARE(readFile(qpath), QByteArray("kept"));

    // A writer that lets go within the wait: the reader gets what it wrote,
    // and a deletion waits until then instead of taking the file from it.
    const testsupport::ScopedOverride longWait(rates::fileLockWait(), std::chrono::milliseconds(5000));
    for (const bool deleting : {false, true}) {
        auto writer = std::make_unique<rates::OutputFile>(path);
        std::atomic<bool> letGo{false};
        std::thread finisher([&writer, &letGo] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            writer->write("done", 4);
            letGo = true;
            writer.reset();
        });
        std::string outcome;
        if (deleting)
            rates::deleteFileIfPresent(path);
        else
            outcome = rates::LoadFile(path);
        const bool waited = letGo;
        finisher.join();
        QVERIFY(waited);
        if (deleting)
            QVERIFY(!QFile::exists(qpath));
        else
            QCOMPARE(outcome, std::string("done\r\n"));
    }
}

void RatesTextTest::deleteOnlyFiles()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("temp.xml"));
    QVERIFY(writeFile(file, "x"));
    rates::deleteFileIfPresent(file.toStdString());
    QVERIFY(!QFile::exists(file));
    rates::deleteFileIfPresent(file.toStdString()); // nothing there: no error

    const QString sub = dir.filePath(QStringLiteral("sub"));
    QVERIFY(QDir().mkdir(sub));
    rates::deleteFileIfPresent(sub.toStdString());
    QVERIFY(QFileInfo(sub).isDir());
}

QTEST_GUILESS_MAIN(RatesTextTest)
#include "tst_ratestext.moc"
