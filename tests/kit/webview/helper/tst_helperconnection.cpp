// The program's end of the web-view helper's connection, driven by stand-in
// helpers (shell scripts) without a display: the messages' framing, what a
// helper says reaching the program, and helpers that cannot start, never come
// up, speak nonsense or stop answering. Every one of them is killed in time and
// the next start starts a new one.

#include "kit/webview/helper/helperconnection.h"
#include "kit/webview/helper/protocol.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;

namespace {

// Gone for good: ended and reaped, not even a zombie.
bool processGone(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

HelperLaunch standIn(const QString &script, const QString &file = {})
{
    HelperLaunch launch;
    launch.program = u"/bin/sh"_s;
    launch.arguments = {u"-c"_s, script, u"stand-in"_s, file};
    launch.startTimeoutMs = 1000;
    launch.answerTimeoutMs = 500;
    return launch;
}

} // namespace

Q_DECLARE_METATYPE(quorvel::webview::Command)

class TestHelperConnection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void framing_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::newRow("empty") << QString();
        QTest::newRow("address") << u"http://127.0.0.1:8080/news/mo.html?a=1&b=%20"_s;
        QTest::newRow("line breaks and blanks") << u"a b\nverb x\r\n"_s;
        QTest::newRow("not ASCII") << u"http://例え.テスト/ü"_s;
    }

    void framing()
    {
        QFETCH(QString, argument);
        const QByteArray line = webview::encode(webview::Location, argument);
        QCOMPARE(line.count('\n'), 1);
        QVERIFY(line.endsWith('\n'));
        webview::LineReader reader;
        // Byte by byte: a line may come in any number of pieces.
        for (const char c : line)
            reader.append(QByteArrayView(&c, 1));
        const std::optional<QByteArray> got = reader.next();
        QVERIFY(got);
        const std::optional<webview::Message> message = webview::decode(*got);
        QVERIFY(message);
        QCOMPARE(message->verb, webview::Location.toByteArray());
        QCOMPARE(message->argument, argument);
        QVERIFY(!reader.next());
    }

    void notMessages()
    {
        for (const QByteArrayView line : {QByteArrayView(""), QByteArrayView(" x"), QByteArrayView("Window 1"),
                                          QByteArrayView("win-dow 1"), QByteArrayView("\x01")})
            QVERIFY2(!webview::decode(line), line.toByteArray().constData());
        for (const QString &state : {u""_s, u"1"_s, u"3 1"_s, u"0 1"_s, u"1 2"_s, u"2 1 1"_s, u"x 1"_s, u" 2 1"_s})
            QVERIFY2(!webview::decodeState(state), qPrintable(state));

        // A line past the bound is dropped, also in pieces, and what follows
        // it is read; a line right at the bound is kept.
        webview::LineReader reader;
        const QByteArray atBound(webview::LineReader::maxLine, 'a');
        reader.append("focus\n" + atBound);
        reader.append("a");
        reader.append(atBound);
        reader.append("\ndone\n" + atBound + "\n");
        QCOMPARE(reader.next(), QByteArray("focus"));
        QCOMPARE(reader.next(), QByteArray("done"));
        QCOMPARE(reader.next(), atBound);
        QVERIFY(!reader.next());
        QCOMPARE(reader.dropped(), 1);
    }

    void commandStates()
    {
        for (const webview::Command command : {webview::Command::Forward, webview::Command::Back}) {
            for (const bool enable : {false, true}) {
                const auto got = webview::decodeState(webview::encodeState(command, enable));
                QVERIFY(got);
                QCOMPARE(got->command, command);
                QCOMPARE(got->enable, enable);
            }
        }
        // The numbers the browser control's event gives the two commands.
        QCOMPARE(webview::encodeState(webview::Command::Forward, false), u"1 0"_s);
        QCOMPARE(webview::encodeState(webview::Command::Back, true), u"2 1"_s);
    }

    void whatTheHelperSays()
    {
        // Names its window, reports, then carries out each navigation by
        // completing the address it was sent; ends when its input closes.
        QTemporaryDir dir;
        const QString received = dir.filePath(u"received"_s);
        HelperConnection c;
        QSignalSpy windows(&c, &HelperConnection::windowNamed);
        QSignalSpy states(&c, &HelperConnection::commandStateChanged);
        QSignalSpy locations(&c, &HelperConnection::locationChanged);
        QSignalSpy completed(&c, &HelperConnection::documentCompleted);
        QSignalSpy focus(&c, &HelperConnection::focusTaken);
        QSignalSpy passedOn(&c, &HelperConnection::keyboardPassedOn);
        QSignalSpy stopped(&c, &HelperConnection::stopped);
        // Sent from the ready signal: goes before what waited for it.
        connect(&c, &HelperConnection::ready, &c, [&c] { c.send(webview::Navigate, u"http://x/first"_s); });

        // A line past the protocol's bound is dropped; the helper stays.
        HelperLaunch launch = standIn(u"head -c 1100000 /dev/zero | tr '\\0' a; echo; "
                                      "echo 'state 2 1'; echo 'state 3 1'; echo 'state 1 0'; "
                                      "echo 'location http%3A%2F%2Fa%2F'; echo focus; echo 'window 7'; "
                                      "echo 'leave previous'; echo 'leave sideways'; echo 'leave next'; "
                                      "while read l; do echo \"$l\" >> \"$1\"; "
                                      "echo \"complete ${l#* }\"; echo done; done"_s,
                                      received);
        // Nothing here depends on how fast it answers.
        launch.answerTimeoutMs = 60000;
        QCOMPARE(c.state(), HelperConnection::State::Stopped);
        QVERIFY(c.start(launch));
        QCOMPARE(c.state(), HelperConnection::State::Starting);
        QVERIFY(!c.start(launch)); // one runs already
        c.send(webview::Navigate, u"http://x/second"_s);

        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 2, 20000);
        QCOMPARE(c.state(), HelperConnection::State::Ready);
        QCOMPARE(completed.at(0).at(0).toString(), u"http://x/first"_s);
        QCOMPARE(completed.at(1).at(0).toString(), u"http://x/second"_s);
        QCOMPARE(windows.size(), 1);
        QCOMPARE(windows.at(0).at(0).toULongLong(), 7u);
        // The third state names no command and is dropped.
        QCOMPARE(states.size(), 2);
        QCOMPARE(states.at(0).at(0).value<webview::Command>(), webview::Command::Back);
        QCOMPARE(states.at(0).at(1).toBool(), true);
        QCOMPARE(states.at(1).at(0).value<webview::Command>(), webview::Command::Forward);
        QCOMPARE(states.at(1).at(1).toBool(), false);
        QCOMPARE(locations.size(), 1);
        QCOMPARE(locations.at(0).at(0).toString(), u"http://a/"_s);
        QCOMPARE(focus.size(), 1);
        // A direction that is none is dropped.
        QCOMPARE(passedOn.size(), 2);
        QCOMPARE(passedOn.at(0).at(0).toBool(), false);
        QCOMPARE(passedOn.at(1).at(0).toBool(), true);

        QFile file(received);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("navigate http%3A%2F%2Fx%2Ffirst\nnavigate http%3A%2F%2Fx%2Fsecond\n"));

        // Asked to end, it ends by itself; stopping reports nothing.
        const qint64 pid = c.processId();
        c.stop();
        QCOMPARE(c.state(), HelperConnection::State::Stopped);
        QVERIFY(processGone(pid));
        QCOMPARE(stopped.size(), 0);
    }

#ifndef _WIN32
    // A descriptor the program holds without close-on-exec (as one its
    // starter left open) does not reach the helper: it has its pipes on the
    // standard three and nothing more. The stand-in looks at its own
    // descriptors without opening any.
    void helperHoldsOnlyItsPipes()
    {
        const int inherited = ::open("/dev/null", O_RDONLY);
        QVERIFY(inherited > 2);
        const auto closeIt = qScopeGuard([inherited] { ::close(inherited); });
        QTemporaryDir dir;
        const QString file = dir.filePath(u"descriptors"_s);
        HelperConnection c;
        QVERIFY(c.start(standIn(u"n=0; open=; while [ $n -lt 1024 ]; do [ -e /proc/self/fd/$n ] && open=\"$open $n\"; "
                                u"n=$((n+1)); done; echo \"open:$open\" > \"$1\"; while :; do sleep 1; done"_s,
                                file)));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 0, 10000);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().trimmed(), QByteArray("open: 0 1 2"));
        c.stop();
    }
#endif

    void helpersThatFail_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("comesUp");
        // No script: a program that does not exist.
        QTest::newRow("cannot start") << QString() << false;
        QTest::newRow("never names a window") << u"while :; do sleep 1; done"_s << false;
        // An answer to nothing must not switch the start deadline off.
        QTest::newRow("answers before it is up") << u"echo done; echo done; while :; do sleep 1; done"_s << false;
        QTest::newRow("window 0") << u"echo 'window 0'; while :; do sleep 1; done"_s << false;
        QTest::newRow("window not a number") << u"echo 'window x1'; while :; do sleep 1; done"_s << false;
        // These answer what they are told, so only the flood can end them.
        QTest::newRow("line without end") << u"echo 'window 7'; read l; echo done; yes | tr -d '\\n'"_s << true;
        QTest::newRow("flood of messages") << u"echo 'window 7'; read l; echo done; yes 'state 1 1'"_s << true;
        QTest::newRow("stops answering") << u"echo 'window 7'; while :; do sleep 1; done"_s << true;
        QTest::newRow("dies") << u"echo 'window 7'; exit 3"_s << true;
    }

    void helpersThatFail()
    {
        QFETCH(QString, script);
        QFETCH(bool, comesUp);
        HelperLaunch launch = standIn(script);
        if (script.isEmpty())
            launch.program = u"/nonexistent/quorvel-webview"_s;

        HelperConnection c;
        QSignalSpy ready(&c, &HelperConnection::ready);
        QSignalSpy stopped(&c, &HelperConnection::stopped);
        // Twice: after the end of one, the next start starts a new helper.
        QList<qint64> pids;
        for (int round = 1; round <= 2; ++round) {
            QVERIFY(c.start(launch));
            pids.append(c.processId());
            c.send(webview::Navigate, u"http://127.0.0.1:1/"_s); // never carried out
            QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), round, 20000);
            QCOMPARE(c.state(), HelperConnection::State::Stopped);
            QCOMPARE(ready.size(), comesUp ? round : 0);
            if (!script.isEmpty())
                QVERIFY2(processGone(pids.last()), qPrintable(QString::number(pids.last())));
        }
        if (!script.isEmpty())
            QVERIFY(pids.at(0) != pids.at(1));
    }
};

QTEST_GUILESS_MAIN(TestHelperConnection)
#include "tst_helperconnection.moc"
