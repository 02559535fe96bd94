// The program's way to the download: the HTTP module loaded beside the
// executable for one download and unloaded after it, with libcurl gone again;
// a module that is missing or unusable, and a destination that fails behind
// the module's C callbacks, reported as a failed download.
#include "rates/http/http.h"
#include "rates/httploader.h"
#include "rates/ratesfile.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/ratesfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>
#include <string>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

using testsupport::LoopbackServer;

namespace {

using Outcome = testsupport::DownloadOutcome;

Outcome download(const QTemporaryDir &dir, const std::string &modulePath, const std::string &address)
{
    return testsupport::downloadInto(dir.filePath(QStringLiteral("temp.xml")), [&](rates::OutputFile &out) {
        rates::downloadWithHttpModule(modulePath, address, out, rates::httpPort);
    });
}

// Whether the HTTP client is loaded in this process: the module, and on
// Linux the libcurl it brings (on Windows libcurl is inside the module).
bool clientLoaded()
{
#ifdef _WIN32
    return ::GetModuleHandleA(rates::httpModuleFileName) != nullptr;
#else
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray mapped = maps.readAll();
    return mapped.contains(rates::httpModuleFileName) || mapped.contains("libcurl");
#endif
}

// A destination that fails at one of its operations, the way the program's
// file fails on a full disk.
class FailingDestination final : public rates::DownloadDestination
{
public:
    FailingDestination(QByteArray failAt, bool standard)
        : m_failAt(std::move(failAt))
        , m_standard(standard)
    {
    }

    void write(const char *, std::size_t) override { failIf("write"); }
    void rewind() override { failIf("rewind"); }
    void cutHere() override { failIf("cut"); }

private:
    void failIf(const char *operation) const
    {
        if (m_failAt != operation)
            return;
        if (!m_standard)
            throw 42;
        throw std::runtime_error("No space left on device at " + m_failAt.toStdString());
    }

    QByteArray m_failAt;
    bool m_standard;
};

} // namespace

class HttpLoaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void moduleIsBesideTheExecutable();
    void downloadsAndUnloads_data();
    void downloadsAndUnloads();
    void unusableModuleIsAFailedDownload_data();
    void unusableModuleIsAFailedDownload();
    void failingDestinationIsAFailedDownload_data();
    void failingDestinationIsAFailedDownload();
};

void HttpLoaderTest::moduleIsBesideTheExecutable()
{
    QCOMPARE(QString::fromStdString(rates::httpModulePath()),
             QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                                      + QLatin1String(rates::httpModuleFileName)));
    QVERIFY(QFile::exists(QString::fromStdString(rates::httpModulePath())));
}

void HttpLoaderTest::downloadsAndUnloads_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("because");

    const QByteArray body = "<Cube currency='USD' rate='1.0865'/>\r\n";
    QTest::newRow("body") << "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body
                          << body << QByteArray();
    QTest::newRow("404") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnone") << QByteArray()
                         << QByteArray("status 404");
}

void HttpLoaderTest::downloadsAndUnloads()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, because);

    QVERIFY(!clientLoaded());
    // Twice: every load starts libcurl afresh after the last unload ended it.
    LoopbackServer server(LoopbackServer::replies({reply.toStdString(), reply.toStdString()}));
    QTemporaryDir dir;
    for (int round = 0; round < 2; ++round) {
        const Outcome got = download(dir, rates::httpModulePath(), server.url("/stats/eurofxref/eurofxref-daily.xml"));
        QCOMPARE(got.failed, !because.isEmpty());
        QVERIFY2(QByteArray::fromStdString(got.error).contains(because), got.error.c_str());
        QCOMPARE(got.file, file);
        QVERIFY(!clientLoaded());
    }
    QCOMPARE(server.requests().size(), std::size_t(2));
}

void HttpLoaderTest::unusableModuleIsAFailedDownload_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // empty: no such file
    QTest::addColumn<QByteArray>("because");

    const QString module = QLatin1String(rates::httpModuleFileName);
    QTest::newRow("missing") << module << QByteArray() << QByteArray("Cannot load");
    QTest::newRow("not a library") << module << QByteArray("#!/bin/sh\n") << QByteArray("Cannot load");
    QTest::newRow("a folder") << QStringLiteral("sub/") << QByteArray() << QByteArray("Cannot load");
#ifndef _WIN32
    // What an interrupted install leaves: the loader would map it whole and
    // the first touch past its end would kill the program. Nor may a FIFO in
    // its place hold the start up.
    QTest::newRow("cut short") << module << QByteArray("<module cut>") << QByteArray("Cannot load the HTTP client: ");
    QTest::newRow("cut inside its header") << module << QByteArray("\x7f" "ELF\x02\x01\x01")
                                           << QByteArray("cut short inside its ELF header");
    QTest::newRow("a FIFO") << module << QByteArray("<fifo>") << QByteArray("not a regular file");
#endif
    // A bare name would be looked for along the search path, the current
    // folder among them on Windows: never taken from there.
    QTest::newRow("bare name, a copy in the current folder") << QStringLiteral("=") << QByteArray("<module>")
                                                             << QByteArray("Cannot load");
}

void HttpLoaderTest::unusableModuleIsAFailedDownload()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, because);

    QTemporaryDir dir;
    const bool bare = name == QLatin1String("=");
    const QString fileName = bare ? QLatin1String(rates::httpModuleFileName) : name;
    const QString modulePath = dir.filePath(fileName);
    if (name.endsWith(QLatin1Char('/')))
        QVERIFY(QDir(dir.path()).mkdir(name));
    if (content == "<module>") {
        QVERIFY(QFile::copy(QString::fromStdString(rates::httpModulePath()), modulePath));
    } else if (content == "<module cut>") {
        QVERIFY(QFile::copy(QString::fromStdString(rates::httpModulePath()), modulePath));
        QVERIFY(QFile::resize(modulePath, QFileInfo(modulePath).size() / 2));
#ifndef _WIN32
    } else if (content == "<fifo>") {
        QVERIFY(::mkfifo(QFile::encodeName(modulePath).constData(), 0600) == 0);
#endif
    } else if (!content.isEmpty()) {
        QFile f(modulePath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const QString before = QDir::currentPath();
    if (bare)
        QVERIFY(QDir::setCurrent(dir.path()));
    const Outcome got = download(dir, bare ? fileName.toStdString() : modulePath.toStdString(), "http://127.0.0.1:1/x.xml");
    QDir::setCurrent(before);
    QVERIFY(got.failed);
    QVERIFY2(QByteArray::fromStdString(got.error).contains(because), got.error.c_str());
    QCOMPARE(got.file, QByteArray());
}

void HttpLoaderTest::failingDestinationIsAFailedDownload_data()
{
    QTest::addColumn<QByteArray>("failAt");
    QTest::addColumn<bool>("standard"); // a std::exception, or anything else thrown
    QTest::addColumn<QByteArray>("error");

    QTest::newRow("write") << QByteArray("write") << true << QByteArray("No space left on device at write");
    QTest::newRow("rewind after a redirect") << QByteArray("rewind") << true
                                             << QByteArray("No space left on device at rewind");
    QTest::newRow("cut at the end") << QByteArray("cut") << true << QByteArray("No space left on device at cut");
    QTest::newRow("write, not a std::exception") << QByteArray("write") << false << QByteArray("Unknown failure");
}

// Whatever the destination throws comes back out of the module as a failed
// download with the destination's own words; nothing is thrown through the
// module's C frames, and the module is unloaded all the same.
void HttpLoaderTest::failingDestinationIsAFailedDownload()
{
    QFETCH(QByteArray, failAt);
    QFETCH(bool, standard);
    QFETCH(QByteArray, error);

    const std::string body = "<Cube currency='USD' rate='1.0865'/>\r\n";
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    LoopbackServer server(LoopbackServer::replies(
        {"HTTP/1.1 302 Found\r\nLocation: /final.xml\r\nContent-Length: 0\r\n\r\n", ok}));
    FailingDestination out(failAt, standard);
    try {
        rates::downloadWithHttpModule(rates::httpModulePath(), server.url("/stats/eurofxref/eurofxref-daily.xml"),
                                      out, rates::httpPort);
        QFAIL("the download succeeded");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QByteArray(e.what()), error);
    }
    QVERIFY(!clientLoaded());
}

QTEST_GUILESS_MAIN(HttpLoaderTest)
#include "tst_httploader.moc"
