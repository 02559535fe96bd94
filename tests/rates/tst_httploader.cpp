// The program's way to the download: the HTTP module loaded beside the
// executable for one download and unloaded after it, with libcurl gone again,
// and a module that is missing or unusable reported as a failed download.
#include "rates/httploader.h"
#include "rates/ratesfile.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/ratesfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using testsupport::LoopbackServer;

namespace {

using Outcome = testsupport::DownloadOutcome;

Outcome download(const QTemporaryDir &dir, const std::string &modulePath, const std::string &address)
{
    return testsupport::downloadInto(dir.filePath(QStringLiteral("temp.xml")), [&](rates::OutputFile &out) {
        rates::downloadWithHttpModule(modulePath, address, out, 80);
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

QTEST_GUILESS_MAIN(HttpLoaderTest)
#include "tst_httploader.moc"
