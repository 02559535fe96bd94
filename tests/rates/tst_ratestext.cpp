// The rates feed's offline half: the rate lookup, the line joining and file
// reading with what it refuses, the rates-file path rule, the address
// encoding and the rates file's creation, placing and errors.
#include "rates/http/download.h"
#include "rates/loadfile.h"
#include "rates/lookup.h"
#include "base/paths.h"
#include "rates/ratesfile.h"
#include "rates/ratesplace.h"
#include "tests/support/ratesfiles.h"
#include "tests/support/watchdog.h"
#include "tests/support/wine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

#ifdef _WIN32
#include "base/wintext.h"

#include <windows.h>
#else
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <stdexcept>

namespace {

std::string bytes(const QByteArray &b)
{
    return b.toStdString();
}

using testsupport::readFile;
using testsupport::writeFile;

// Windows's error codes, named on both systems so that the cases read alike.
constexpr unsigned long errorFileNotFound = 2;
constexpr unsigned long errorAccessDenied = 5;
constexpr unsigned long errorSharingViolation = 32;
constexpr unsigned long errorLockViolation = 33;
constexpr unsigned long errorFileTooLarge = 223;
constexpr unsigned long errorSymlink = 681;

// The system's words for a failure as the file messages quote them: the
// error code's text on Windows, errno's on Linux, without trailing blanks
// and full stops.
std::string reason([[maybe_unused]] unsigned long windowsError, [[maybe_unused]] const char *posixText)
{
#ifdef _WIN32
    std::string text = rates::win::systemMessage(windowsError);
#else
    std::string text = posixText;
#endif
    while (!text.empty() && (text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

// What another reader finds in a download's file while it is written: on
// Windows nothing, the file being shared with nobody then.
QByteArray seenWhileWritten(const QByteArray &content)
{
#ifdef _WIN32
    Q_UNUSED(content);
    return "<unreadable>";
#else
    return content;
#endif
}

// A path as the file messages name it: in full, in the system's own
// separators.
std::string fullForm(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdString();
}

// The full form of a device's name, and the reason it is not read.
[[maybe_unused]] bool refusedAsDevice(const std::string &message, const QString &name)
{
    return message.find(name.toStdString() + "\". Not a regular file") != std::string::npos
        && message.rfind("Impossible d", 0) == 0;
}

// Makes path (a file or a folder) look last written minutes ago.
bool setModifiedAgo(const QString &path, int minutes)
{
#ifdef _WIN32
    const HANDLE h = ::CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER value{};
    value.LowPart = now.dwLowDateTime;
    value.HighPart = now.dwHighDateTime;
    value.QuadPart -= static_cast<ULONGLONG>(minutes) * 60 * 10'000'000ULL;
    const FILETIME then{value.LowPart, value.HighPart};
    const bool done = ::SetFileTime(h, nullptr, nullptr, &then) != 0;
    ::CloseHandle(h);
    return done;
#else
    const timeval then = {static_cast<time_t>(::time(nullptr) - minutes * 60), 0};
    const timeval times[2] = {then, then};
    return ::utimes(path.toStdString().c_str(), times) == 0;
#endif
}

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
    void loadFileRefuses_data();
    void loadFileRefuses();
    void executableDirectory_data();
    void executableDirectory();
    void ratesFileBesideExecutable();
    void ratesFileInLocalAppData();
    void nonAsciiFolder();
    void encodeAddress_data();
    void encodeAddress();
    void outputFileStartsEmptyAndCuts();
    void outputFileOnDirectory();
    void writersSideBySide();
    void staleTemporaryFiles_data();
    void staleTemporaryFiles();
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
    const std::string missing = reason(errorFileNotFound, "No such file or directory");
    QCOMPARE(errorOf([&] { rates::LoadFile(path); }),
             "Impossible d'ouvrir le fichier \"" + fullForm(QString::fromStdString(path)) + "\". " + missing);

    // A relative path is reported in full.
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const std::string message = errorOf([] { rates::LoadFile("./gone.xml"); });
    QDir::setCurrent(old);
    QCOMPARE(message, "Impossible d'ouvrir le fichier \"" + fullForm(dir.filePath(QStringLiteral("gone.xml")))
                          + "\". " + missing);
}

// Whatever stands at the rates file's place, reading it returns at once:
// with the text of a regular file, or with the file-open error.
void RatesTextTest::loadFileRefuses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");      // of what is read, in the test's folder
    QTest::addColumn<QByteArray>("reason"); // empty: read; "*": refused, whatever the reason

    const QString rates = QStringLiteral("temp.xml");
    const auto row = [&](const char *title, const char *kind, const QString &name, const std::string &why) {
        QTest::newRow(title) << QString::fromLatin1(kind) << name << QByteArray::fromStdString(why);
    };
    const std::string notRegular = "Not a regular file";
    row("folder", "folder", rates, reason(errorAccessDenied, "Is a directory"));
    row("16 MiB and one byte", "huge", rates, reason(errorFileTooLarge, "File too large"));
    row("16 MiB read", "bound", rates, {});
#ifdef _WIN32
    // A device's name opens the device in any folder.
    row("console device", "device", QStringLiteral("CON"), notRegular);
    row("null device", "device", QStringLiteral("NUL"), notRegular);
    // Wine makes the link but cannot look at it: the read is refused there
    // with "not found" rather than for the link.
    row("link to a regular file", "link", rates, testsupport::runningUnderWine() ? "*" : reason(errorSymlink, ""));
    row("open for writing elsewhere", "writing", rates, reason(errorSharingViolation, ""));
    row("locked by someone else", "locked", rates, reason(errorLockViolation, ""));
#else
    row("fifo without a writer", "fifo", rates, notRegular);
    row("link to /dev/zero", "zero", rates, "Too many levels of symbolic links");
    row("link to a regular file", "link", rates, "Too many levels of symbolic links");
    // flock locks belong to an open file, so another open of it in this
    // process stands for another process.
    row("locked by someone else", "locked", rates, "Resource temporarily unavailable");
#endif
}

void RatesTextTest::loadFileRefuses()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QByteArray, reason);

    QTemporaryDir dir;
    const QString qpath = dir.filePath(name);
    const std::string path = qpath.toStdString();
    const QString regular = dir.filePath(QStringLiteral("regular.xml"));
    const QByteArray content = "<Cube currency='USD' rate='1.0867'/>\n";
    QVERIFY(writeFile(regular, content));
    const auto sized = [&](qint64 size) {
        QFile f(qpath);
        return f.open(QIODevice::WriteOnly) && f.resize(size);
    };
#ifdef _WIN32
    struct Holder {
        HANDLE handle = INVALID_HANDLE_VALUE;
        ~Holder()
        {
            if (handle != INVALID_HANDLE_VALUE)
                ::CloseHandle(handle);
        }
    } holder;
    const auto hold = [&](DWORD access) {
        holder.handle = ::CreateFileW(reinterpret_cast<const wchar_t *>(qpath.utf16()), access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        return holder.handle != INVALID_HANDLE_VALUE;
    };
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(qpath));
    } else if (kind == QLatin1String("link")) {
        if (!::CreateSymbolicLinkW(reinterpret_cast<const wchar_t *>(qpath.utf16()),
                                   reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(regular).utf16()),
                                   SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
            QSKIP("this system makes no symbolic links for this account");
    } else if (kind == QLatin1String("writing")) {
        QVERIFY(writeFile(qpath, content));
        QVERIFY(hold(GENERIC_WRITE));
    } else if (kind == QLatin1String("locked")) {
        if (testsupport::runningUnderWine())
            QSKIP("Wine does not keep a read out of a range another handle locked");
        QVERIFY(writeFile(qpath, content));
        QVERIFY(hold(GENERIC_READ));
        OVERLAPPED whole{};
        QVERIFY(::LockFileEx(holder.handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                             MAXDWORD, &whole));
    } else if (kind != QLatin1String("device")) {
        QVERIFY(sized(static_cast<qint64>(rates::maxRatesFileBytes) + (kind == QLatin1String("huge") ? 1 : 0)));
    }
#else
    int holder = -1;
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(qpath));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    } else if (kind == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), qpath));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(regular, qpath));
    } else if (kind == QLatin1String("locked")) {
        QVERIFY(writeFile(qpath, content));
        holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
    } else {
        QVERIFY(sized(static_cast<qint64>(rates::maxRatesFileBytes) + (kind == QLatin1String("huge") ? 1 : 0)));
    }
#endif

    std::string outcome;
    {
        const testsupport::Watchdog watchdog("LoadFile on " + kind.toStdString(), std::chrono::seconds(30));
        outcome = errorOf([&] { rates::LoadFile(path); });
    }
#ifndef _WIN32
    if (holder >= 0)
        ::close(holder);
#endif
    if (reason.isEmpty())
        QCOMPARE(outcome, std::string("<no error>"));
    else if (reason == "*")
        QVERIFY2(outcome.rfind("Impossible d'ouvrir le fichier \"" + fullForm(qpath) + "\". ", 0) == 0, outcome.c_str());
    else if (kind == QLatin1String("device"))
        QVERIFY2(refusedAsDevice(outcome, name), outcome.c_str());
    else
        QCOMPARE(outcome, "Impossible d'ouvrir le fichier \"" + fullForm(qpath) + "\". " + reason.toStdString());
    // Nothing was written where a link pointed.
    QCOMPARE(readFile(regular), content);
}

void RatesTextTest::executableDirectory_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QByteArray>("exe");
    QTest::addColumn<QByteArray>("directory");

    QTest::newRow("usual") << false << QByteArray("/opt/quorvel/bin/quorvel") << QByteArray("/opt/quorvel/bin");
    QTest::newRow("root keeps its separator") << false << QByteArray("/quorvel") << QByteArray("/");
    QTest::newRow("doubled separator stays") << false << QByteArray("/opt//quorvel") << QByteArray("/opt//");
    QTest::newRow("no separator") << false << QByteArray("quorvel") << QByteArray();
    QTest::newRow("relative") << false << QByteArray("bin/quorvel") << QByteArray("bin");
    QTest::newRow("empty") << false << QByteArray() << QByteArray();
    QTest::newRow("backslash is a name's") << false << QByteArray("/opt/a\\b") << QByteArray("/opt");

    QTest::newRow("windows, usual") << true << QByteArray("C:\\Program Files\\Quorvel\\quorvel.exe")
                                    << QByteArray("C:\\Program Files\\Quorvel");
    QTest::newRow("windows, drive root") << true << QByteArray("C:\\quorvel.exe") << QByteArray("C:\\");
    QTest::newRow("windows, root of the current drive") << true << QByteArray("\\quorvel.exe") << QByteArray("\\");
    QTest::newRow("windows, doubled separator stays") << true << QByteArray("C:\\Apps\\\\quorvel.exe")
                                                      << QByteArray("C:\\Apps\\\\");
    QTest::newRow("windows, network share") << true << QByteArray("\\\\server\\share\\quorvel.exe")
                                            << QByteArray("\\\\server\\share");
    QTest::newRow("windows, no separator") << true << QByteArray("quorvel.exe") << QByteArray();
    QTest::newRow("windows, non-ASCII") << true << QByteArray("D:\\Zo\xC3\xAB\\\xE6\x97\xA5\\quorvel.exe")
                                        << QByteArray("D:\\Zo\xC3\xAB\\\xE6\x97\xA5");
}

void RatesTextTest::executableDirectory()
{
    QFETCH(bool, windows);
    QFETCH(QByteArray, exe);
    QFETCH(QByteArray, directory);
    const rates::PathStyle style = windows ? rates::PathStyle::Windows : rates::PathStyle::Posix;
    QCOMPARE(QByteArray::fromStdString(rates::executableDirectory(bytes(exe), style)), directory);
    // The rates file then lands in that root: "/" + "/temp.xml", "C:\\" + "/temp.xml".
    if (exe == "/quorvel")
        QCOMPARE(rates::executableDirectory(bytes(exe), style) + "/temp.xml", std::string("//temp.xml"));
    if (exe == "C:\\quorvel.exe")
        QCOMPARE(rates::ratesFilePathFor(rates::executableDirectory(bytes(exe), style), true),
                 std::string("C:\\/temp.xml"));
}

void RatesTextTest::ratesFileBesideExecutable()
{
    // The system's own spelling of the folder, then the joining "/".
    QCOMPARE(QString::fromStdString(rates::ratesFilePath()),
             QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QStringLiteral("/temp.xml"));
}

// Where the program's folder takes no file (Program Files, for a user who
// is no administrator), the file goes into the user's local application
// data, in a folder made for it.
void RatesTextTest::ratesFileInLocalAppData()
{
#ifndef _WIN32
    QSKIP("Windows's folder; the Linux cache folder is the place test's");
#else
    QTemporaryDir dir;
    const QString local = QDir::toNativeSeparators(dir.filePath(QStringLiteral("Local \u00e9t\u00e9")));
    QVERIFY(QDir().mkpath(local));
    const QString before = qEnvironmentVariable("LOCALAPPDATA");
    ::SetEnvironmentVariableW(L"LOCALAPPDATA", reinterpret_cast<const wchar_t *>(local.utf16()));
    const std::string path = rates::ratesFilePathFor("C:\\Program Files\\Quorvel", false);
    ::SetEnvironmentVariableW(L"LOCALAPPDATA", reinterpret_cast<const wchar_t *>(before.utf16()));
    QCOMPARE(QString::fromStdString(path), local + QStringLiteral("\\Quorvel\\temp.xml"));
    QVERIFY(QFileInfo(local + QStringLiteral("\\Quorvel")).isDir());
    // And the file can be written and read there.
    rates::OutputFile out(path);
    out.write("<Cube currency='USD' rate='1.0867'/>\n", 37);
    out.commit();
    QCOMPARE(rates::LoadFile(path), std::string("<Cube currency='USD' rate='1.0867'/>\r\n"));
#endif
}

// Folder names beyond ASCII travel as UTF-8 inside and reach the system
// whole: the file is made, placed and read, and a failure names the folder.
void RatesTextTest::nonAsciiFolder()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Qu\u00f6rvel \u20ac \u65e5\u672c"));
    QVERIFY(QDir().mkpath(folder));
    const QString qpath = folder + QStringLiteral("/temp.xml");
    const std::string path = qpath.toStdString();
    {
        rates::OutputFile out(path);
        out.write("<Cube currency='JPY' rate='169.03'/>\n", 37);
    }
    QCOMPARE(readFile(qpath), QByteArray("<Cube currency='JPY' rate='169.03'/>\n"));
    QCOMPARE(rates::LoadFile(path), std::string("<Cube currency='JPY' rate='169.03'/>\r\n"));
    const QString gone = folder + QStringLiteral("/gone.xml");
    QCOMPARE(errorOf([&] { rates::LoadFile(gone.toStdString()); }),
             "Impossible d'ouvrir le fichier \"" + fullForm(gone) + "\". "
                 + reason(errorFileNotFound, "No such file or directory"));
}

void RatesTextTest::encodeAddress_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("encoded");

    QTest::newRow("bank address unchanged")
        << QByteArray("https://www.ecb.europa.eu/stats/eurofxref/eurofxref-daily.xml")
        << QByteArray("https://www.ecb.europa.eu/stats/eurofxref/eurofxref-daily.xml");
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

namespace {
// The names in a folder, other than "." and "..".
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

// The bytes go into a file of their own beside the rates file, which keeps
// its old content until the download's file takes its place, whole.
void RatesTextTest::outputFileStartsEmptyAndCuts()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("temp.xml"));
    QVERIFY(writeFile(path, "old content that stays until the end"));
    {
        rates::OutputFile out(path.toStdString());
        const QString temporary = QString::fromStdString(out.temporaryPath());
        QCOMPARE(QFileInfo(temporary).path(), dir.path());
        QVERIFY2(rates::isTemporaryName(QFileInfo(temporary).fileName().toStdString(), "temp.xml"),
                 qPrintable(temporary));
        QCOMPARE(readFile(temporary), seenWhileWritten(QByteArray()));
        out.write("redirect junk", 13);
        out.rewind();
        QCOMPARE(readFile(temporary), seenWhileWritten(QByteArray()));
        out.write("final body", 10);
        out.cutHere();
        QCOMPARE(out.size(), std::uint64_t(10));
        QCOMPARE(readFile(path), QByteArray("old content that stays until the end"));
    }
    QCOMPARE(readFile(path), QByteArray("final body"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("temp.xml")});

    // Placed also when nothing came.
    {
        rates::OutputFile out(path.toStdString());
        out.commit();
        QCOMPARE(readFile(path), QByteArray());
        out.commit(); // once only
    }
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("temp.xml")});
}

void RatesTextTest::outputFileOnDirectory()
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString();
    QCOMPARE(errorOf([&] { rates::OutputFile out(path); }),
             "Impossible de créer le fichier \"" + fullForm(dir.path()) + "\". "
                 + reason(errorAccessDenied, "Is a directory"));

#ifdef _WIN32
    // What could never be replaced by a file is refused before anything is
    // fetched: a read-only file, a device's name.
    const QString readOnly = dir.filePath(QStringLiteral("temp.xml"));
    QVERIFY(writeFile(readOnly, "kept\n"));
    QVERIFY(::SetFileAttributesW(reinterpret_cast<const wchar_t *>(readOnly.utf16()), FILE_ATTRIBUTE_READONLY));
    QCOMPARE(errorOf([&] { rates::OutputFile out(readOnly.toStdString()); }),
             "Impossible de créer le fichier \"" + fullForm(readOnly) + "\". " + reason(errorAccessDenied, ""));
    QVERIFY(::SetFileAttributesW(reinterpret_cast<const wchar_t *>(readOnly.utf16()), FILE_ATTRIBUTE_NORMAL));
    QCOMPARE(readFile(readOnly), QByteArray("kept\n"));
    for (const QString &device : {QStringLiteral("CON"), QStringLiteral("NUL")}) {
        const std::string refused = errorOf([&] { rates::OutputFile out(dir.filePath(device).toStdString()); });
        QVERIFY2(refusedAsDevice(refused, device), refused.c_str());
    }
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("temp.xml")});
#else
    if (::geteuid() != 0) { // root writes anywhere
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        const std::string file = path + "/temp.xml";
        QCOMPARE(errorOf([&] { rates::OutputFile out(file); }),
                 "Impossible de créer le fichier \"" + file + "\". Permission denied");
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
#endif
}

// Copies of the program downloading at once: neither waits for the other or
// takes its file, a reader meanwhile gets the last whole file at once, and
// the download that ends last is the one that stays.
void RatesTextTest::writersSideBySide()
{
    QTemporaryDir dir;
    const QString qpath = dir.filePath(QStringLiteral("temp.xml"));
    const std::string path = qpath.toStdString();
    QVERIFY(writeFile(qpath, "yesterday\n"));

    auto first = std::make_unique<rates::OutputFile>(path);
    auto second = std::make_unique<rates::OutputFile>(path);
    QVERIFY(first->temporaryPath() != second->temporaryPath());
    first->write("first\n", 6);
    second->write("second\n", 7);
    {
        const testsupport::Watchdog watchdog("LoadFile beside two writers", std::chrono::seconds(30));
        QCOMPARE(rates::LoadFile(path), std::string("yesterday\r\n"));
    }
    second->commit();
    QCOMPARE(rates::LoadFile(path), std::string("second\r\n"));
    QCOMPARE(readFile(QString::fromStdString(first->temporaryPath())), seenWhileWritten("first\n"));
    first.reset();
    second.reset();
    QCOMPARE(rates::LoadFile(path), std::string("first\r\n"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("temp.xml")});
}

// A start removes what killed copies left: only files of the temporary
// files' exact shape, only regular ones, only when long untouched.
void RatesTextTest::staleTemporaryFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<int>("ageMinutes");
    QTest::addColumn<bool>("removed");

    const QString shape = QStringLiteral(".temp.xml.0123456789ab.part");
    QTest::newRow("old leftover") << shape << false << 11 << true;
    QTest::newRow("a day old") << shape << false << 24 * 60 << true;
    QTest::newRow("written lately: a download running") << shape << false << 1 << false;
    QTest::newRow("folder of that name") << shape << true << 60 << false;
    QTest::newRow("upper-case digits") << QStringLiteral(".temp.xml.0123456789AB.part") << false << 60 << false;
    QTest::newRow("short") << QStringLiteral(".temp.xml.0123.part") << false << 60 << false;
    QTest::newRow("another file's") << QStringLiteral(".other.xml.0123456789ab.part") << false << 60 << false;
    QTest::newRow("not hidden") << QStringLiteral("temp.xml.0123456789ab.part") << false << 60 << false;
    QTest::newRow("other ending") << QStringLiteral(".temp.xml.0123456789ab.partx") << false << 60 << false;
}

void RatesTextTest::staleTemporaryFiles()
{
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(int, ageMinutes);
    QFETCH(bool, removed);

    QTemporaryDir dir;
    const QString left = dir.filePath(name);
    if (folder)
        QVERIFY(QDir().mkdir(left));
    else
        QVERIFY(writeFile(left, "half a download"));
    QVERIFY(setModifiedAgo(left, ageMinutes));

    rates::OutputFile(dir.filePath(QStringLiteral("temp.xml")).toStdString()).commit();
    QCOMPARE(QFileInfo::exists(left), !removed);
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("temp.xml"))).isFile());
}

QTEST_GUILESS_MAIN(RatesTextTest)
#include "tst_ratestext.moc"
