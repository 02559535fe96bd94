// Name lookups inside the download's limits. The system's own resolver is
// used, pointed at a DNS stand-in on loopback through a resolv.conf that only
// the probe sees (lookup_probe runs in a mount namespace of its own), with
// the patience of the setting that let lookups run for minutes: 30 s a try,
// five tries. A lookup that outlasts the connect limit or the deadline, or
// that runs when the download is cancelled, is detached and left behind.
#include "tests/support/dnsstandin.h"
#include "tests/support/loopbackserver.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using testsupport::DnsStandIn;
using testsupport::LoopbackServer;
using namespace std::chrono_literals;

namespace {

const std::string feedPath = "/stats/eurofxref/eurofxref-daily.xml";
const std::string feedBody = "<Cube currency='USD' rate='1.0867'/>\r\n";
const char bankName[] = "bank.quorvel.test";

struct ProbeRun {
    bool ran = false; // false: the probe could not make its namespace
    bool crashed = false;
    QString output;
    QByteArray result;
    QByteArray reason;
    long elapsedMs = -1;
};

ProbeRun runProbe(const QString &resolvConf, const std::string &url, long connectMs, long totalMs, long cancelAfterMs,
                  const QString &module = {}, long lingerMs = 0)
{
    QStringList arguments{resolvConf, QString::fromStdString(url), QString::number(connectMs),
                          QString::number(totalMs), QString::number(cancelAfterMs)};
    if (!module.isEmpty())
        arguments << module << QString::number(lingerMs);
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(QUORVEL_LOOKUP_PROBE), arguments);
    ProbeRun run;
    if (!probe.waitForFinished(120000)) {
        probe.kill();
        probe.waitForFinished();
        run.output = QStringLiteral("the probe did not end within 120 s");
        run.ran = true;
        return run;
    }
    run.output = QString::fromLocal8Bit(probe.readAllStandardOutput());
    run.crashed = probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0;
    run.ran = probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 77;
    for (const QByteArray &line : run.output.toLocal8Bit().split('\n')) {
        if (line.startsWith("result "))
            run.result = line.mid(7);
        else if (line.startsWith("reason "))
            run.reason = line.mid(7);
        else if (line.startsWith("elapsed "))
            run.elapsedMs = line.mid(8).toLong();
    }
    return run;
}

} // namespace

class NameLookupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withinTheLimits_data();
    void withinTheLimits();
    void lookupCountsAgainstTheConnectLimit();
    void lookupLeftBehindByTheModule();

private:
    // Writes the stand-in's resolv.conf into dir; empty on failure.
    static QString resolvConfFor(const QTemporaryDir &dir, const DnsStandIn &dns)
    {
        const QString path = dir.filePath(QStringLiteral("resolv.conf"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(dns.resolvConf())) < 0)
            return {};
        return path;
    }
};

void NameLookupTest::withinTheLimits_data()
{
    QTest::addColumn<int>("answerAfterMs"); // -1: never
    QTest::addColumn<int>("connectMs");
    QTest::addColumn<int>("totalMs");
    QTest::addColumn<int>("cancelAfterMs"); // -1: never
    QTest::addColumn<QByteArray>("because"); // empty: the body arrives

    QTest::newRow("prompt answer") << 0 << 5000 << 10000 << -1 << QByteArray();
    QTest::newRow("late answer inside the limits") << 600 << 5000 << 10000 << -1 << QByteArray();
    QTest::newRow("no answer: the connect limit") << -1 << 1000 << 20000 << -1
                                                  << QByteArray("within the time a connection may take");
    QTest::newRow("answer after the connect limit") << 3000 << 1000 << 20000 << -1
                                                    << QByteArray("within the time a connection may take");
    QTest::newRow("no answer: the deadline") << -1 << 20000 << 1000 << -1 << QByteArray("did not end within its time");
    QTest::newRow("no answer: cancelled") << -1 << 20000 << 20000 << 300 << QByteArray("cancelled");
}

// The download ends by the first of its limits or its cancelling while the
// resolver would still wait for minutes; an answer in time is used, and the
// request names the host.
void NameLookupTest::withinTheLimits()
{
    QFETCH(int, answerAfterMs);
    QFETCH(int, connectMs);
    QFETCH(int, totalMs);
    QFETCH(int, cancelAfterMs);
    QFETCH(QByteArray, because);

    std::unique_ptr<DnsStandIn> dns;
    try {
        std::optional<std::chrono::milliseconds> delay;
        if (answerAfterMs >= 0)
            delay = std::chrono::milliseconds(answerAfterMs);
        dns = std::make_unique<DnsStandIn>(delay);
    } catch (const std::runtime_error &e) {
        QSKIP(e.what());
    }
    QTemporaryDir dir;
    const QString resolvConf = resolvConfFor(dir, *dns);
    QVERIFY(!resolvConf.isEmpty());
    const std::string body = feedBody;
    LoopbackServer bank([body](LoopbackServer::Connection &c) {
        if (!c.readRequest().empty())
            c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    const std::string host = std::string(bankName) + ":" + std::to_string(bank.port());

    const ProbeRun run = runProbe(resolvConf, "http://" + host + feedPath, connectMs, totalMs, cancelAfterMs);
    if (!run.ran)
        QSKIP(qPrintable(run.output));
    QVERIFY2(!run.crashed, qPrintable(run.output));
    QVERIFY2(dns->questions() > 0, "the lookup never reached the stand-in");
    if (because.isEmpty()) {
        QVERIFY2(run.result == "ok", qPrintable(run.output));
        QCOMPARE(bank.requests().size(), std::size_t(1));
        const std::string request = bank.requests()[0];
        QVERIFY2(request.find("\r\nHost: " + host + "\r\n") != std::string::npos, request.c_str());
    } else {
        QVERIFY2(run.result == "failed" && run.reason.contains(because), qPrintable(run.output));
        QCOMPARE(bank.requests().size(), std::size_t(0));
        // The limit, not the resolver's minutes: well under the first try's 30 s.
        QVERIFY2(run.elapsedMs < 10000, qPrintable(run.output));
    }
}

// The connection gets what the lookup left of the connect limit: an answer
// after 1.5 s and a connection that never completes end at the 2.5 s limit,
// not a full limit later.
void NameLookupTest::lookupCountsAgainstTheConnectLimit()
{
    std::unique_ptr<DnsStandIn> dns;
    try {
        dns = std::make_unique<DnsStandIn>(1500ms);
    } catch (const std::runtime_error &e) {
        QSKIP(e.what());
    }
    QTemporaryDir dir;
    const QString resolvConf = resolvConfFor(dir, *dns);
    QVERIFY(!resolvConf.isEmpty());
    testsupport::UnansweredPort bank;
    const std::string url = std::string("http://") + bankName + ":" + std::to_string(bank.port()) + feedPath;

    const ProbeRun run = runProbe(resolvConf, url, 2500, 20000, -1);
    if (!run.ran)
        QSKIP(qPrintable(run.output));
    QVERIFY2(!run.crashed && run.result == "failed", qPrintable(run.output));
    QVERIFY2(run.elapsedMs >= 1500 && run.elapsedMs < 3700, qPrintable(run.output));
}

// Through the HTTP module, which is unloaded after each download: a lookup
// detached by a cancelled download ends later inside the module, which
// must still be there.
void NameLookupTest::lookupLeftBehindByTheModule()
{
    std::unique_ptr<DnsStandIn> dns;
    try {
        dns = std::make_unique<DnsStandIn>(1500ms);
    } catch (const std::runtime_error &e) {
        QSKIP(e.what());
    }
    QTemporaryDir dir;
    const QString resolvConf = resolvConfFor(dir, *dns);
    QVERIFY(!resolvConf.isEmpty());
    const std::string url = std::string("http://") + bankName + ":1" + feedPath;

    const ProbeRun run = runProbe(resolvConf, url, 30000, 120000, 300, QStringLiteral(QUORVEL_HTTP_MODULE), 2500);
    if (!run.ran)
        QSKIP(qPrintable(run.output));
    QVERIFY2(!run.crashed, qPrintable(run.output));
    QVERIFY2(run.result == "failed" && run.reason.contains("cancelled"), qPrintable(run.output));
}

QTEST_GUILESS_MAIN(NameLookupTest)
#include "tst_namelookup.moc"
