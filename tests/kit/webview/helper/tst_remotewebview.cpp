// A page view whose engine lives in a helper, with stand-in helpers that own
// an X window as the real one does (tests/support/xwindow_standin.cpp): what
// the helper says reaches the control; a helper that stops answering, or
// names a window it did not make, is killed and leaves an empty view; the next
// need starts a new helper that goes back to the page the old one showed
// unless it is sent elsewhere; closing and opening leaves nothing behind.

#include "kit/webview/helper/remotewebview.h"
#include "tests/support/blankwebview.h"
#include "tests/support/scopedoverride.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cerrno>
#include <csignal>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;
using testsupport::ScopedOverride;

namespace {

class Events final : public WebViewEvents
{
public:
    int completed = 0;
    QList<std::pair<int, bool>> states;
    void commandStateChanged(int command, bool enable) override { states.append({command, enable}); }
    void documentCompleted() override { ++completed; }
};

bool processGone(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

QList<QByteArray> linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeLast(); // after the last line feed
    return lines;
}

// Whether the view shows a helper's window: its container is the view's only
// child widget.
bool showsWindow(QWidget *view)
{
    return !view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty();
}

// An engine that refuses every navigation with the given text.
class RefusingView final : public testsupport::BlankWebView
{
public:
    RefusingView(QWidget *parent, QString text)
        : BlankWebView(parent)
        , m_text(std::move(text))
    {
    }
    void navigate(const QString &) override { throw std::runtime_error(m_text.toStdString()); }

private:
    QString m_text;
};

class RefusingFactory final : public WebViewFactory
{
public:
    QString text;
    std::unique_ptr<WebViewEngine> createView(QWidget *parent, WebViewEvents *) override
    {
        return std::make_unique<RefusingView>(parent, text);
    }
};

// The test's own window, holding the view, with a native child window.
struct Host
{
    Host()
    {
        window.resize(300, 200);
        window.show();
        own->setAttribute(Qt::WA_NativeWindow);
    }
    QWidget window;
    QWidget *own = new QWidget(&window);
};

// The helper is the stand-in with a window of its own, running script.
struct StandIn
{
    StandIn(const QString &script, const QStringList &arguments = {})
        : program(webViewHelperSettings().program,
                  QCoreApplication::applicationDirPath() + u"/xwindow-standin"_s)
        , args(webViewHelperSettings().arguments, QStringList{script} + arguments)
    {
    }
    ScopedOverride<QString> program;
    ScopedOverride<QStringList> args;
};

// What xwininfo says of a window: whether it is shown and whose child it is.
QString windowInfo(const QString &id)
{
    QProcess tool;
    tool.start(u"xwininfo"_s, {u"-id"_s, id, u"-tree"_s});
    if (!tool.waitForFinished(10000))
        return {};
    const QString out = QString::fromLocal8Bit(tool.readAllStandardOutput());
    QStringList facts;
    for (const QString &line : out.split(u'\n')) {
        if (line.contains(u"Parent window id:"_s))
            facts << (line.contains(u"(the root window)"_s) ? u"on the root"_s : u"inside another"_s);
    }
    QProcess attributes;
    attributes.start(u"xwininfo"_s, {u"-id"_s, id});
    if (attributes.waitForFinished(10000) &&
        attributes.readAllStandardOutput().contains("Map State: IsViewable"))
        facts << u"viewable"_s;
    return facts.join(u", "_s);
}

} // namespace

class TestWebViewHelper : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void helperThatStopsAnswering()
    {
        // Comes up, says what a page did, then carries out nothing more.
        Host host;
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QTemporaryDir dir;
        const QString starts = dir.filePath(u"starts"_s);
        const StandIn standIn(u"echo $PPID >> \"$1\"; echo \"window $STANDIN_WINDOW\"; echo 'state 2 1'; "
                              "echo 'complete http%3A%2F%2Fx%2F'; while :; do sleep 1; done"_s,
                              {starts});
        const ScopedOverride answer(webViewHelperSettings().answerTimeoutMs, 500);
        Events events;
        RemoteWebViewFactory factory;
        std::unique_ptr<WebViewEngine> view = factory.createView(&host.window, &events);
        view->widget()->show();
        QTRY_COMPARE_WITH_TIMEOUT(events.completed, 1, 20000);
        QCOMPARE(view->locationUrl(), u"http://x/"_s);
        QCOMPARE(events.states, (QList<std::pair<int, bool>>{{CSC_NAVIGATEBACK, true}}));
        QTRY_VERIFY(showsWindow(view->widget()));
        const QList<QByteArray> pids = linesOf(starts);
        QCOMPARE(pids.size(), 1);

        view->goBack(); // never answered
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pids[0].toLongLong()), 20000);
        QTRY_VERIFY(!showsWindow(view->widget()));
        QCOMPARE(view->locationUrl(), u"http://x/"_s); // what it last showed is kept
    }

    void windowsNotItsOwn_data()
    {
        QTest::addColumn<QString>("whose");
        QTest::newRow("a window inside ours") << u"own"_s;
        QTest::newRow("our main window") << u"main"_s;
        QTest::newRow("another program's") << u"xclock"_s;
    }

    void windowsNotItsOwn()
    {
        QFETCH(QString, whose);
        Host host;
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QProcess xclock;
        QString id;
        if (whose == u"own") {
            id = QString::number(host.own->winId());
        } else if (whose == u"main") {
            id = QString::number(host.window.winId());
        } else {
            xclock.start(u"xclock"_s, {u"-name"_s, u"quorvel-test-clock"_s});
            QVERIFY(xclock.waitForStarted());
            QProcess search;
            search.start(u"xdotool"_s, {u"search"_s, u"--sync"_s, u"--classname"_s, u"quorvel-test-clock"_s});
            QVERIFY(search.waitForFinished(20000));
            id = QString::fromLatin1(search.readAllStandardOutput().split('\n').value(0));
            QVERIFY(!id.isEmpty());
        }
        const QString before = windowInfo(id);
        QTemporaryDir dir;
        const QString starts = dir.filePath(u"starts"_s);
        const StandIn standIn(u"echo $PPID >> \"$1\"; echo \"window $2\"; while read l; do echo done; done"_s,
                              {starts, id});
        Events events;
        RemoteWebViewFactory factory;
        std::unique_ptr<WebViewEngine> view = factory.createView(&host.window, &events);
        view->widget()->show();
        QTRY_COMPARE_WITH_TIMEOUT(linesOf(starts).size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(linesOf(starts)[0].toLongLong()), 20000);
        QVERIFY(!showsWindow(view->widget()));
        // Nothing became of the window, also once the view is closed.
        QCOMPARE(windowInfo(id), before);
        view.reset();
        QCOMPARE(windowInfo(id), before);
        QCOMPARE(host.own->parentWidget(), &host.window);
        if (xclock.state() != QProcess::NotRunning) {
            xclock.kill();
            xclock.waitForFinished();
        }
    }

    void closingAndOpeningLeavesNoWindowBehind()
    {
        Host host;
        const StandIn standIn(u"echo \"window $STANDIN_WINDOW\"; while read l; do echo done; done"_s);
        Events events;
        RemoteWebViewFactory factory;
        std::unique_ptr<WebViewEngine> view = factory.createView(&host.window, &events);
        view->widget()->show();
        QTRY_VERIFY_WITH_TIMEOUT(showsWindow(view->widget()), 20000);
        const qsizetype windows = QGuiApplication::allWindows().size();
        for (int cycle = 0; cycle < 50; ++cycle) {
            host.window.hide();
            QVERIFY(!showsWindow(view->widget()));
            host.window.show();
            QTRY_VERIFY(showsWindow(view->widget()));
        }
        QCOMPARE(QGuiApplication::allWindows().size(), windows);
    }

    void navigationFailuresAreReadable_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("refusal"); // what the engine says; null: the helper's own view
        QTest::addColumn<QString>("shown");
        QTest::newRow("words") << u"hello world"_s << QString() << u"Not a web address: \"hello world\""_s;
        QTest::newRow("broken host") << u"http://[::1"_s << QString()
                                     << u"Expected ']' to match '[' in hostname; source was \"http://[::1\"; "
                                        "scheme = \"http\", host = \"\""_s;
        QTest::newRow("description") << u"http://x/"_s << u"Access denied. . "_s << u"Access denied"_s;
        QTest::newRow("no description") << u"http://x/"_s << u" . "_s << u"Erreur OLE 80004005"_s;
    }

    void navigationFailuresAreReadable()
    {
        QFETCH(QString, address);
        QFETCH(QString, refusal);
        QFETCH(QString, shown);
        RefusingFactory refusing;
        refusing.text = refusal;
        // The helper's own view is given a stand-in that never comes up.
        const StandIn standIn(u"while read l; do :; done"_s);
        const ScopedOverride<WebViewFactory *> factory(webViewFactoryOverride(),
                                                       refusal.isNull() ? nullptr : &refusing);
        TWebBrowser browser;
        try {
            browser.Navigate(address);
            QFAIL("taken");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), shown);
        }
    }

    void nextHelperGoesBack_data()
    {
        QTest::addColumn<QString>("need");
        QTest::addColumn<QList<QByteArray>>("told");
        QTest::newRow("back") << u"back"_s
                              << QList<QByteArray>{"navigate http%3A%2F%2Fx%2Fa", "back"};
        QTest::newRow("shown again") << u"wake"_s << QList<QByteArray>{"navigate http%3A%2F%2Fx%2Fa"};
        QTest::newRow("another page") << u"navigate"_s << QList<QByteArray>{"navigate http%3A%2F%2Fx%2Fb"};
    }

    void nextHelperGoesBack()
    {
        QFETCH(QString, need);
        QFETCH(QList<QByteArray>, told);
        // Writes its pid, then each line it is told into a file of its own,
        // completing every navigation.
        Host host;
        QTemporaryDir dir;
        const StandIn standIn(
            u"n=$(wc -l < \"$1/starts\" 2>/dev/null || echo 0); echo $PPID >> \"$1/starts\"; "
            "echo \"window $STANDIN_WINDOW\"; while read l; do echo \"$l\" >> \"$1/told$n\"; "
            "case $l in navigate*) echo \"complete ${l#* }\";; esac; echo done; done"_s,
            {dir.path()});
        Events events;
        RemoteWebViewFactory factory;
        std::unique_ptr<WebViewEngine> view = factory.createView(&host.window, &events);
        view->navigate(u"http://x/a"_s);
        QTRY_COMPARE_WITH_TIMEOUT(events.completed, 1, 20000);

        const qint64 first = linesOf(dir.filePath(u"starts"_s)).value(0).toLongLong();
        QVERIFY(first > 0);
        ::kill(static_cast<pid_t>(first), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(first), 20000);
        QCOMPARE(view->locationUrl(), u"http://x/a"_s);

        if (need == u"back")
            view->goBack();
        else if (need == u"wake")
            view->wake();
        else
            view->navigate(u"http://x/b"_s);
        QTRY_COMPARE_WITH_TIMEOUT(linesOf(dir.filePath(u"told1"_s)).size(), told.size(), 20000);
        QCOMPARE(linesOf(dir.filePath(u"told1"_s)), told);
        QCOMPARE(linesOf(dir.filePath(u"told0"_s)), QList<QByteArray>{"navigate http%3A%2F%2Fx%2Fa"});
    }
};

QTEST_MAIN(TestWebViewHelper)
#include "tst_remotewebview.moc"
