// The program's way to the download: the HTTP module loaded beside the
// executable for one download and unloaded after it, with libcurl gone again;
// a module that is missing or unusable, and a destination that fails behind
// the module's C callbacks, reported as a failed download.
#include "rates/http.h"
#include "rates/httploader.h"
#include "rates/ratesfile.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/ratesfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>
#include <string>
#include <utility>

using testsupport::LoopbackServer;

namespace {

using Outcome = testsupport::DownloadOutcome;

Outcome download(const QTemporaryDir &dir, const std::string &modulePath, const std::string &address)
{
    return testsupport::downloadInto(dir.filePath(QStringLiteral("temp.xml")), [&](rates::OutputFile &out) {
        rates::downloadWithHttpModule(modulePath, address, out, rates::httpPort);
    });
}

// Whether a file whose name contains part is mapped into this process.
bool mapped(const QByteArray &part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(part);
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
             QCoreApplication::applicationDirPath() + QStringLiteral("/quorvel_http.so"));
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

    QVERIFY(!mapped("libcurl"));
    // Twice: every load starts libcurl afresh after the last unload ended it.
    LoopbackServer server(LoopbackServer::replies({reply.toStdString(), reply.toStdString()}));
    QTemporaryDir dir;
    for (int round = 0; round < 2; ++round) {
        const Outcome got = download(dir, rates::httpModulePath(), server.url("/stats/eurofxref/eurofxref-daily.xml"));
        QCOMPARE(got.failed, !because.isEmpty());
        QVERIFY2(QByteArray::fromStdString(got.error).contains(because), got.error.c_str());
        QCOMPARE(got.file, file);
        QVERIFY(!mapped(rates::httpModuleFileName));
        QVERIFY(!mapped("libcurl"));
    }
    QCOMPARE(server.requests().size(), std::size_t(2));
}

void HttpLoaderTest::unusableModuleIsAFailedDownload_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // empty: no such file
    QTest::addColumn<QByteArray>("because");

    QTest::newRow("missing") << QStringLiteral("quorvel_http.so") << QByteArray() << QByteArray("Cannot load");
    QTest::newRow("not a library") << QStringLiteral("quorvel_http.so") << QByteArray("#!/bin/sh\n")
                                   << QByteArray("Cannot load");
    QTest::newRow("a folder") << QStringLiteral("sub/") << QByteArray() << QByteArray("Cannot load");
}

void HttpLoaderTest::unusableModuleIsAFailedDownload()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, because);

    QTemporaryDir dir;
    const QString modulePath = dir.filePath(name);
    if (name.endsWith(QLatin1Char('/')))
        QVERIFY(QDir(dir.path()).mkdir(name));
    if (!content.isEmpty()) {
        QFile f(modulePath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const Outcome got = download(dir, modulePath.toStdString(), "http://127.0.0.1:1/x.xml");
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
    QVERIFY(!mapped(rates::httpModuleFileName));
}

QTEST_GUILESS_MAIN(HttpLoaderTest)
#include "tst_httploader.moc"
