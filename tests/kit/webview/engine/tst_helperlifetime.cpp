// The real web-view helper ends with the program however the program ends,
// and its engine's processes with it: here the program is a shell that
// started the helper, the helper is stopped (so it cannot notice anything
// itself) and the shell is killed. This test is the orphans' subreaper, so it
// sees and reaps whatever is left of them.

#include "tests/support/childprocesses.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QList<long> childrenOf(long pid)
{
    const std::vector<long> children = testsupport::childProcesses(pid);
    return {children.begin(), children.end()};
}

QList<long> descendantsOf(long pid)
{
    QList<long> all;
    for (const long child : childrenOf(pid))
        all << child << descendantsOf(child);
    return all;
}

bool alive(long pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// Reaps the orphans that came to this process; the ones still running stay.
void reapOrphans()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

} // namespace

class TestHelperLifetime : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0); }

    void stoppedHelperEndsWithTheProgram()
    {
        const QString helper = QCoreApplication::applicationDirPath() + u"/quorvel-webview"_s;
        QVERIFY(QFile::exists(helper));
        // The shell keeps the helper's input open, as the program does, and
        // waits for it. A command put in the background gets /dev/null as its
        // input, and "0<&0" only copies that /dev/null: the input goes through
        // another descriptor, or the helper reads its end at once and leaves.
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(u"/bin/sh"_s, {u"-c"_s, u"exec 3<&0; \"$0\" <&3 3<&- & wait"_s, helper});
        QVERIFY(program.waitForStarted());
        // Up once it names its window.
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT((said += program.readAllStandardOutput()).contains("window "), said.constData(),
                                  60000);
        const QList<long> helpers = childrenOf(program.processId());
        QCOMPARE(helpers.size(), 1);
        // The engine has its processes by now.
        QTRY_VERIFY_WITH_TIMEOUT(!childrenOf(helpers[0]).isEmpty(), 60000);
        const QList<long> family = descendantsOf(program.processId());
        QVERIFY(family.size() >= 2);
        // Whatever the outcome, nothing of them outlives the test.
        const auto cleanUp = qScopeGuard([&family] {
            for (const long pid : family)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            reapOrphans();
        });

        QVERIFY(::kill(static_cast<pid_t>(helpers[0]), SIGSTOP) == 0);
        QVERIFY(::kill(static_cast<pid_t>(program.processId()), SIGKILL) == 0);
        QVERIFY(program.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT((reapOrphans(), std::none_of(family.begin(), family.end(), alive)), 20000);
    }
};

QTEST_GUILESS_MAIN(TestHelperLifetime)
#include "tst_helperlifetime.moc"
