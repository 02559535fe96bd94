// The program's side of the web-view helper, with stand-in helpers: the
// messages' framing, and helpers that cannot start, never come up, speak
// nonsense or stop answering. None of them may take the program down, and the
// view's next need starts a new one.

#include "kit/remotewebview.h"
#include "kit/webviewprotocol.h"
#include "tests/support/childprocesses.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;

namespace {

class Events final : public WebViewEvents
{
public:
    int completed = 0;
    QList<std::pair<int, bool>> states;
    void commandStateChanged(int command, bool enable) override { states.append({command, enable}); }
    void documentCompleted() override { ++completed; }
};

// Stand-in helpers started by this process that still run.
int runningChildren(const QString &marker)
{
    int n = 0;
    for (const long pid : testsupport::childProcesses()) {
        QFile cmdline(u"/proc/%1/cmdline"_s.arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(marker.toUtf8()))
            ++n;
    }
    return n;
}

} // namespace

class TestWebViewHelper : public QObject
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

        // A line without end past the bound stops the reader for good.
        webview::LineReader reader;
        reader.append(QByteArray(webview::LineReader::maxLine + 1, 'a'));
        QVERIFY(reader.overflowed());
        reader.append("done\n");
        QVERIFY(!reader.next());
    }

    void helpersThatFail_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("script");
        QTest::newRow("cannot start") << u"/nonexistent/quorvel-webview"_s << QString();
        // The shell stays, with this row's marker in its command line.
        QTest::newRow("never comes up") << u"/bin/sh"_s << u"while :; do sleep 1; done"_s;
        QTest::newRow("nonsense window") << u"/bin/sh"_s << u"echo 'window 0'; while :; do sleep 1; done"_s;
        QTest::newRow("endless line") << u"/bin/sh"_s << u"yes | tr -d '\\n'"_s;
    }

    void helpersThatFail()
    {
        QFETCH(QString, program);
        QFETCH(QString, script);
        // A marker in the command line tells this row's stand-ins apart.
        const QString marker = u"quorvel-test-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        WebViewHelperSettings &settings = webViewHelperSettings();
        const WebViewHelperSettings saved = settings;
        settings.program = program;
        // Each start leaves a line in a file, to count the starts.
        QTemporaryDir dir;
        const QString starts = dir.filePath(u"starts"_s);
        settings.arguments = script.isEmpty() ? QStringList()
                                              : QStringList{u"-c"_s, u"echo >> \"$1\"; "_s + script, marker, starts};
        settings.startTimeoutMs = 1000;
        const auto startsSoFar = [&starts] {
            QFile file(starts);
            return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
        };

        QWidget window;
        window.resize(300, 200);
        window.show();
        Events events;
        RemoteWebViewFactory factory;
        std::unique_ptr<WebViewEngine> view = factory.createView(&window, &events);
        QVERIFY(view->widget());
        view->navigate(u"http://127.0.0.1:1/"_s); // taken, whatever becomes of the helper
        // Until the stand-in has replaced the forked copy of this process, its
        // command line does not show the marker yet: wait for its first word.
        if (!script.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(startsSoFar() >= 1, 20000);
        // Whatever it did, it is gone in time and the view stays, empty.
        QTRY_COMPARE_WITH_TIMEOUT(runningChildren(marker), 0, 20000);
        QVERIFY(view->widget());
        QCOMPARE(events.completed, 0);
        // The next need tries again (needs that come before the end has been
        // noticed find the old one still there).
        if (script.isEmpty())
            view->wake();
        else
            QTRY_VERIFY_WITH_TIMEOUT((view->wake(), startsSoFar() >= 2), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(runningChildren(marker), 0, 20000);
        view.reset();
        settings = saved;
    }

    void helperThatStopsAnswering()
    {
        // Comes up with a window of ours, says what a page did, then carries
        // out nothing more.
        QWidget window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *own = new QWidget(&window);
        own->setAttribute(Qt::WA_NativeWindow);
        const QString id = QString::number(own->winId());

        const QString marker = u"quorvel-test-silent"_s;
        WebViewHelperSettings &settings = webViewHelperSettings();
        const WebViewHelperSettings saved = settings;
        settings.program = u"/bin/sh"_s;
        settings.arguments = {u"-c"_s,
                              u"echo \"window $1\"; echo 'state 2 1'; echo 'complete http%3A%2F%2Fx%2F'; while :; do sleep 1; done"_s,
                              marker, id};
        settings.answerTimeoutMs = 500;
        Events events;
        RemoteWebViewFactory factory;
        std::unique_ptr<WebViewEngine> view = factory.createView(&window, &events);
        QTRY_COMPARE(events.completed, 1);
        QCOMPARE(view->locationUrl(), u"http://x/"_s);
        QCOMPARE(events.states, (QList<std::pair<int, bool>>{{2, true}}));
        QCOMPARE(runningChildren(marker), 1);
        view->goBack(); // never answered
        QTRY_COMPARE_WITH_TIMEOUT(runningChildren(marker), 0, 20000);
        QCOMPARE(view->locationUrl(), u"http://x/"_s); // what it last showed is kept
        view.reset();
        settings = saved;
    }
};

QTEST_MAIN(TestWebViewHelper)
#include "tst_webviewhelper.moc"
