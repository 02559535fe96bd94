// The start-up download begun before any window: it fills a file of its own
// on its own thread and moves it over the rates file at the end, never
// through a link; reports a failed fetch (with why) and a file that cannot
// be created apart; releases what the fetch holds on that thread, and
// never makes its owner wait. Copies started together, as threads and as
// processes, each end with a whole rates file.
#include "rates/http/download.h"
#include "rates/earlydownload.h"
#include "rates/http/http.h"
#include "rates/loadfile.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/ratesfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

using testsupport::LoopbackServer;

namespace {

const QByteArray kBody = "<Cube currency='USD' rate='1.0865'/>\n";

// A door the fetch waits at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool passed = false;

    void waitOpen()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return open; });
        passed = true;
    }
    void openNow()
    {
        const std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool hasPassed()
    {
        const std::lock_guard lock(mutex);
        return passed;
    }
    bool isOpen()
    {
        const std::lock_guard lock(mutex);
        return open;
    }
};

// The cut-down start, built beside the tests; on Windows looked for there,
// since the build's own path is the host's, not one Windows can start.
QString probeProgram()
{
#ifdef _WIN32
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ratesfile_probe.exe");
#else
    return QStringLiteral(QUORVEL_RATESFILE_PROBE);
#endif
}

} // namespace

class EarlyDownloadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outcomes_data();
    void outcomes();
    void fileThatCannotBeCreatedIsRethrownAndNothingFetched();
    void fetchIsReleasedOnItsOwnThreadBeforeTheOutcome();
    void ownerNeverWaitsForAStalledFetch();
    void twoCopiesInOneFolder();
    void danglingLinkWritesNothingWhereItPoints_data();
    void danglingLinkWritesNothingWhereItPoints();
    void copiesStartedTogether_data();
    void copiesStartedTogether();
};

void EarlyDownloadTest::outcomes_data()
{
    QTest::addColumn<QByteArray>("reply"); // empty: nobody listens
    QTest::addColumn<bool>("fetched");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("because");

    QTest::newRow("served") << "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kBody.size()) + "\r\n\r\n" + kBody
                            << true << kBody << QByteArray();
    QTest::newRow("not found") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnone") << false
                               << QByteArray() << QByteArray("status 404");
    QTest::newRow("refused") << QByteArray() << false << QByteArray() << QByteArray("onnect");
}

// The stale file from the last run is gone whatever the server does, and a
// failure says where it was going and why.
void EarlyDownloadTest::outcomes()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, fetched);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, because);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("temp.xml"));
    QVERIFY(testsupport::writeFile(path, "stale rates from yesterday"));
    std::unique_ptr<LoopbackServer> server;
    std::string address = "http://127.0.0.1:1/stats/eurofxref/eurofxref-daily.xml";
    if (!reply.isEmpty()) {
        server = std::make_unique<LoopbackServer>(LoopbackServer::replies({reply.toStdString()}));
        address = server->url("/stats/eurofxref/eurofxref-daily.xml");
    }

    rates::EarlyDownload early(address, path.toStdString(), rates::httpPort, &rates::DownloadHTTP);
    QCOMPARE(early.finish(), fetched);
    QCOMPARE(testsupport::readFile(path), file);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("temp.xml")});
    if (!fetched) {
        const QByteArray failure = QByteArray::fromStdString(early.failure());
        QVERIFY2(failure.startsWith(QByteArray::fromStdString(address) + ": "), failure.constData());
        QVERIFY2(failure.contains(because), failure.constData());
    }
    if (server) {
        QCOMPARE(server->requests().size(), std::size_t(1));
        QVERIFY(server->requests()[0].starts_with("GET /stats/eurofxref/eurofxref-daily.xml HTTP/1.1\r\n"));
    }
}

void EarlyDownloadTest::fileThatCannotBeCreatedIsRethrownAndNothingFetched()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("temp.xml"));
    QVERIFY(QDir().mkdir(path));
    bool called = false;
    rates::EarlyDownload early("http://127.0.0.1:1/x", path.toStdString(), rates::httpPort,
                               [&](const std::string &, rates::DownloadDestination &, int,
                                   rates::DownloadProgress *) { called = true; });
    try {
        early.finish();
        QFAIL("finish() returned");
    } catch (const std::runtime_error &e) {
        const QString text = QString::fromUtf8(e.what());
        // The path in full, in the system's own separators.
        QVERIFY2(text.startsWith(QStringLiteral("Impossible de créer le fichier \"") + QDir::toNativeSeparators(path)
                                 + QStringLiteral("\". ")),
                 qPrintable(text));
    }
    QVERIFY(!called);
}

// The program's fetch holds the HTTP module; it must be unloaded on the
// download's thread as soon as the fetch is done, not whenever the main
// window gets round to collecting the outcome.
void EarlyDownloadTest::fetchIsReleasedOnItsOwnThreadBeforeTheOutcome()
{
    struct Holder {
        std::thread::id *releasedOn;
        ~Holder() { *releasedOn = std::this_thread::get_id(); }
    };
    std::thread::id releasedOn;
    auto holder = std::make_shared<Holder>(Holder{&releasedOn});
    // The fetch ends only once the test has released its own reference.
    auto gate = std::make_shared<Gate>();
    QTemporaryDir dir;
    {
        rates::EarlyDownload early(
            "http://127.0.0.1:1/x", dir.filePath(QStringLiteral("temp.xml")).toStdString(), rates::httpPort,
            [holder, gate](const std::string &, rates::DownloadDestination &, int, rates::DownloadProgress *) {
                gate->waitOpen();
            });
        holder.reset();
        gate->openNow();
        QVERIFY(early.finish());
        QVERIFY(releasedOn != std::thread::id());
        QVERIFY(releasedOn != std::this_thread::get_id());
    }
}

// A server that never answers must not hold up the program's end.
void EarlyDownloadTest::ownerNeverWaitsForAStalledFetch()
{
    auto gate = std::make_shared<Gate>();
    QTemporaryDir dir;
    {
        rates::EarlyDownload early(
            "http://127.0.0.1:1/x", dir.filePath(QStringLiteral("temp.xml")).toStdString(), rates::httpPort,
            [gate](const std::string &, rates::DownloadDestination &, int, rates::DownloadProgress *) {
                gate->waitOpen();
            });
    }
    QVERIFY(!gate->hasPassed());
    gate->openNow();
    QTRY_VERIFY(gate->hasPassed());
}

namespace {
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray served(const std::string &body)
{
    return QByteArray::fromStdString("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"
                                     + body);
}
} // namespace

// Two starts in one folder at once, each fetching and then reading the rates
// file: neither waits for the other, a reading meanwhile gets the last whole
// file at once, and the download that ends last is the one that stays. Each
// server answer is held until the test lets it go.
void EarlyDownloadTest::twoCopiesInOneFolder()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("temp.xml")).toStdString();
    QVERIFY(testsupport::writeFile(QString::fromStdString(path), "<Cube currency='USD' rate='1.0001'/>\n"));
    const std::string bodies[] = {"<Cube currency='USD' rate='1.0865'/>\n", "<Cube currency='USD' rate='1.0901'/>\n"};
    Gate answers[2];
    LoopbackServer server([&](LoopbackServer::Connection &c) {
        if (c.index() >= 2 || c.readRequest().empty())
            return;
        while (!answers[c.index()].isOpen())
            if (!c.pause(std::chrono::milliseconds(10)))
                return;
        c.send(served(bodies[c.index()]).toStdString());
    });
    const std::string address = server.url("/stats/eurofxref/eurofxref-daily.xml");
    const auto asRead = [](const std::string &body) { return body.substr(0, body.size() - 1) + "\r\n"; };

    rates::EarlyDownload first(address, path, rates::httpPort, &rates::DownloadHTTP);
    QTRY_COMPARE(server.requests().size(), std::size_t(1));
    rates::EarlyDownload second(address, path, rates::httpPort, &rates::DownloadHTTP);
    // The second asks while the first's answer is still held.
    QTRY_COMPARE(server.requests().size(), std::size_t(2));
    QCOMPARE(rates::LoadFile(path), std::string("<Cube currency='USD' rate='1.0001'/>\r\n"));

    answers[1].openNow();
    QVERIFY(second.finish());
    QCOMPARE(rates::LoadFile(path), asRead(bodies[1]));
    answers[0].openNow();
    QVERIFY(first.finish());
    QCOMPARE(rates::LoadFile(path), asRead(bodies[0]));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("temp.xml")});
}

// A link at the rates file's place is replaced by the downloaded file; where
// it pointed, nothing is created or written.
void EarlyDownloadTest::danglingLinkWritesNothingWhereItPoints_data()
{
    QTest::addColumn<QString>("target");     // relative to the test's folder
    QTest::addColumn<QByteArray>("existing"); // what the target holds; null: nothing there

    QTest::newRow("into a missing folder") << QStringLiteral("victim/new.txt") << QByteArray();
    QTest::newRow("into an existing folder") << QStringLiteral("victim/new.txt") << QByteArray("");
    QTest::newRow("a missing file beside") << QStringLiteral("new.txt") << QByteArray();
    QTest::newRow("an existing file") << QStringLiteral("victim.txt") << QByteArray("kept as it is\n");
}

void EarlyDownloadTest::danglingLinkWritesNothingWhereItPoints()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, existing);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("temp.xml"));
    const QString pointed = dir.filePath(target);
    if (!existing.isNull()) {
        QVERIFY(QDir().mkpath(QFileInfo(pointed).path()));
        if (!existing.isEmpty())
            QVERIFY(testsupport::writeFile(pointed, existing));
    }
#ifdef _WIN32
    // A symbolic link proper, not the shell's shortcut file that QFile::link
    // makes here.
    if (!::CreateSymbolicLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                               reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(pointed).utf16()),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        QSKIP("this system makes no symbolic links for this account");
#else
    QVERIFY(QFile::link(pointed, path));
#endif
    LoopbackServer server(LoopbackServer::replies({served(kBody.toStdString()).toStdString()}));

    rates::EarlyDownload early(server.url("/stats/eurofxref/eurofxref-daily.xml"), path.toStdString(),
                               rates::httpPort, &rates::DownloadHTTP);
    QVERIFY(early.finish());
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(testsupport::readFile(path), kBody);
    if (existing.isEmpty())
        QVERIFY(!QFileInfo::exists(pointed));
    else
        QCOMPARE(testsupport::readFile(pointed), existing);
    if (existing.isNull() && target.contains(u'/'))
        QVERIFY(!QFileInfo::exists(QFileInfo(pointed).path()));
}

// Copies of a start run as processes of their own, all at once, against a
// bank that takes a few seconds and sends each its own rates bit by bit:
// each copy reads a whole file, and the file left is one copy's whole body.
void EarlyDownloadTest::copiesStartedTogether_data()
{
    QTest::addColumn<int>("copies");
    QTest::newRow("two") << 2;
    QTest::newRow("five") << 5;
}

void EarlyDownloadTest::copiesStartedTogether()
{
    QFETCH(int, copies);

    // Long enough to be written in several pieces, each copy's its own.
    std::vector<std::string> bodies;
    for (int i = 0; i < copies; ++i) {
        std::string body = "<Cube currency='USD' rate='1.08" + std::to_string(i) + "'/>\n";
        body += "<!-- " + std::string(64 * 1024, char('a' + i)) + " -->\n";
        bodies.push_back(std::move(body));
    }
    LoopbackServer server([&bodies](LoopbackServer::Connection &c) {
        if (c.index() >= bodies.size() || c.readRequest().empty())
            return;
        const std::string &body = bodies[c.index()];
        if (!c.pause(std::chrono::seconds(2)))
            return;
        c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
        c.sendSlowly(body, 8 * 1024, std::chrono::milliseconds(100));
        c.readRequest(std::chrono::seconds(2));
    });

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("temp.xml"));
    std::vector<std::unique_ptr<QProcess>> probes;
    for (int i = 0; i < copies; ++i) {
        auto probe = std::make_unique<QProcess>();
        probe->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe->start(probeProgram(),
                     {QString::fromStdString(server.url("/stats/eurofxref/eurofxref-daily.xml")), path});
        probes.push_back(std::move(probe));
    }
    QStringList sentRates;
    for (int i = 0; i < copies; ++i)
        sentRates << QStringLiteral("1.08%1").arg(i);
    for (const auto &probe : probes) {
        QVERIFY2(probe->waitForFinished(60000), "a copy did not end");
        QCOMPARE(probe->exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe->exitCode(), 0);
        const QString rate = QString::fromLatin1(probe->readAllStandardOutput()).trimmed();
        QVERIFY2(sentRates.contains(rate), qPrintable(QStringLiteral("a copy read the rate '%1'").arg(rate)));
    }
    QCOMPARE(server.requests().size(), std::size_t(copies));
    const QByteArray left = testsupport::readFile(path);
    QVERIFY2(std::find(bodies.begin(), bodies.end(), left.toStdString()) != bodies.end(), left.left(80).constData());
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("temp.xml")});
}

QTEST_GUILESS_MAIN(EarlyDownloadTest)
#include "tst_earlydownload.moc"
