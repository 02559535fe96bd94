// The news window with the real web engine, in its helper process, showing
// the maker's news pages served on loopback: the start page at the opening,
// the main page at the tick, a real link, the navigation bar, typing into a
// page, the close, and the helper killed under the window. Clicks and keys go
// through the X server, as a user's do, to reach the helper's window.

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/addresses.h"
#include "kit/application.h"
#include "kit/messagebox.h"
#include "kit/randomdraw.h"
#include "kit/webview/webview.h"
#include "tests/support/childprocesses.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/newssite.h"
#include "tests/support/scopedoverride.h"
#include "ui_Unit1.h"
#include "ui_Unit2.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

#include <cstdio>

#include <signal.h>
#include <unistd.h>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;
using testsupport::LoopbackServer;

namespace {

// The site, with a page to type into and one whose links say when they take
// the focus, in the address.
const testsupport::MadePages madePages{
    {"/typing.html", "<!DOCTYPE html><form action=\"/typed\"><input name=\"q\" "
                     "style=\"position:absolute;left:0;top:0;width:300px;height:60px\"></form>"},
    {"/focus.html", "<!DOCTYPE html><a href=\"/news/mo.html\" onfocus=\"location.hash='on-first'\">first</a>"
                    "<p>Between the links.</p>"
                    "<a href=\"/news/mu.html\" onfocus=\"location.hash='on-last'\">last</a>"},
};

// Real input through the X server.
void xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(u"xdotool"_s, arguments);
    QVERIFY2(tool.waitForFinished(10000) && tool.exitCode() == 0, tool.readAllStandardError().constData());
}

void key(const QString &keys)
{
    xdotool({u"key"_s, keys});
}

// Counts a window's activations and deactivations as the toolkit reports them.
class ActivationCounter final : public QObject
{
public:
    explicit ActivationCounter(QWidget *window)
        : m_window(window)
    {
        m_window->installEventFilter(this);
    }
    ~ActivationCounter() override { m_window->removeEventFilter(this); }
    int changes = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate))
            ++changes;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window;
};

// The window's place and size as the X server has them now.
QRect xGeometry(const QWidget *window)
{
    QProcess tool;
    tool.start(u"xwininfo"_s, {u"-id"_s, QString::number(window->winId())});
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return {};
    const QString info = QString::fromLocal8Bit(tool.readAllStandardOutput());
    const auto value = [&info](const QString &name) {
        const QRegularExpressionMatch m = QRegularExpression(name + uR"(:\s+(-?\d+))"_s).match(info);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return {value(u"Absolute upper-left X"_s), value(u"Absolute upper-left Y"_s), value(u"Width"_s),
            value(u"Height"_s)};
}

// Where a point of a widget is on the screen, once the X server has its
// window where the toolkit asked for it: the window manager carries out
// moves and resizes in its own time, a move sometimes well after the resize
// that came with it.
QPoint onScreen(QWidget *widget, QPoint at)
{
    QWidget *window = widget->window();
    QRect placed;
    const auto settled = [&] { return (placed = xGeometry(window)) == window->geometry(); };
    if (!QTest::qWaitFor(settled, 10000))
        qWarning("The X server has the window at another place than the toolkit; aiming from the server's");
    return placed.topLeft() + widget->mapTo(window, at);
}

void pointAt(QWidget *widget, QPoint at)
{
    const QPoint global = onScreen(widget, at);
    xdotool({u"mousemove"_s, u"--sync"_s, QString::number(global.x()), QString::number(global.y())});
}

void clickAt(QWidget *widget, QPoint at)
{
    pointAt(widget, at);
    xdotool({u"click"_s, u"1"_s});
}

} // namespace

class TestNewsBrowser : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<LoopbackServer> server;
    std::vector<BoxRequest> boxes;
    Ui::TForm2 *ui = nullptr;
    QString start, main;
    const testsupport::ScopedOverride<MessageBoxHook> capturedBoxes{
        messageBoxHook(), [this](const BoxRequest &r) { boxes.push_back(r); }};
    // The site on the server, from initTestCase on; the bank nowhere (port 1).
    std::optional<testsupport::ScopedOverride<Addresses>> served;

    int requestsFor(const std::string &path) const
    {
        int n = 0;
        for (const std::string &r : server->requests())
            n += r.rfind("GET " + path + " ", 0) == 0;
        return n;
    }

    // Runs the action and waits for the page view to finish loading address.
    void loads(const std::function<void()> &action, const QString &address)
    {
        QSignalSpy completed(ui->WebBrowser1, &TWebBrowser::DocumentComplete);
        action();
        QTRY_VERIFY2_WITH_TIMEOUT(
            !completed.isEmpty() && ui->WebBrowser1->LocationURL() == address,
            qPrintable(u"%1 completed, at %2"_s.arg(completed.size()).arg(ui->WebBrowser1->LocationURL())), 30000);
        QCOMPARE(ui->Edit1->text(), address); // the box follows the completed page
    }

    QWidget *pageSurface() const
    {
        QWidget *view = ui->WebBrowser1->focusProxy();
        return view && view->focusProxy() ? view->focusProxy() : view;
    }

private Q_SLOTS:
    void initTestCase()
    {
        server = std::make_unique<LoopbackServer>([](LoopbackServer::Connection &c) {
            testsupport::serveSite(c, QStringLiteral(QUORVEL_TEST_SITE_DIR), madePages);
        });
        const QString root = QString::fromStdString(server->url("/"));
        served.emplace(addresses(), makeAddresses(u"http://127.0.0.1:1/stats/eurofxref/eurofxref-daily.xml"_s,
                                                  root, root + u"news/"_s));
        start = addresses().newsStart;
        main = addresses().newsMain;
        new TForm1;
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        // The converter window is up; the engine is not loaded.
        QVERIFY(!testsupport::engineLibraryMapped());
        // Only a window that opened by itself has needed the engine, and the
        // engine runs in its helper, never here. The tests go on with a
        // window that stayed hidden.
        for (const int draw : {1, 0}) {
            delete Form2;
            startpending = 0;
            {
                const testsupport::ScopedOverride drawn(scriptedDraws(), {draw});
                new TForm2;
            }
            QCOMPARE(Form2->ui->WebBrowser1->engineLoaded(), draw == 1);
            QCOMPARE(testsupport::helperProcesses().size(), draw == 1 ? 1 : 0);
            QVERIFY(!testsupport::engineLibraryMapped());
        }
        ui = Form2->ui;
        boxes.clear();
    }

    void cleanupTestCase()
    {
        delete Form2;
        Form2 = nullptr;
        delete Form1;
        Form1 = nullptr;
        served.reset();
        server.reset();
    }

    void programDoesNotLinkTheEngine()
    {
        const QString program = QCoreApplication::applicationDirPath() + u"/quorvel"_s;
        if (QFile::exists(program)) {
            QProcess ldd;
            ldd.start(u"ldd"_s, {program});
            QVERIFY(ldd.waitForFinished());
            const QByteArray libraries = ldd.readAllStandardOutput();
            QVERIFY(libraries.contains("libQt6Widgets"));
            QVERIFY2(!libraries.contains("WebEngine"), libraries.constData());
        }
    }

    void openingLoadsTheStartPage()
    {
        loads([] { Form2->creashow(); }, start);
        QVERIFY(!testsupport::engineLibraryMapped());
        QCOMPARE(testsupport::helperProcesses().size(), 1);
        // The window manager carries the moves out in its own time.
        QTRY_COMPARE(Form2->frameGeometry().topLeft(), QPoint(395, 84));
        // The activation asked for comes, although the page view's window
        // is embedded just after the show.
        QTRY_VERIFY(Form2->isActiveWindow());
        QCOMPARE(requestsFor("/news/mo.html"), 1);
        QCOMPARE(startpending, 0);
        QVERIFY(Form2->Timer1->isActive());
        QVERIFY(boxes.empty());
    }

    void tickMagnifiesAndLoadsTheMainPage()
    {
        loads([] { Form2->Timer1Timer(Form2->Timer1); }, main);
        QVERIFY(ui->JvXPButton1->isVisible());
        QTRY_VERIFY(ui->JvXPButton2->isEnabled());
        QTRY_VERIFY(!ui->JvXPButton3->isEnabled());
        // The box now holds the main page: later ticks load nothing.
        const int before = requestsFor("/news/mu.html");
        Form2->Timer1Timer(Form2->Timer1);
        QTest::qWait(300);
        QCOMPARE(requestsFor("/news/mu.html"), before);
    }

    void backAndForwardFollowTheHistory()
    {
        loads([this] { QTest::mouseClick(ui->JvXPButton2, Qt::LeftButton); }, start);
        QTRY_VERIFY(!ui->JvXPButton2->isEnabled());
        QTRY_VERIFY(ui->JvXPButton3->isEnabled());
        loads([this] { QTest::mouseClick(ui->JvXPButton3, Qt::LeftButton); }, main);
        QTRY_VERIFY(ui->JvXPButton2->isEnabled());
        QTRY_VERIFY(!ui->JvXPButton3->isEnabled());
        loads([this] { QTest::mouseClick(ui->JvXPButton2, Qt::LeftButton); }, start);
    }

    void aLinkOnThePage()
    {
        // The start page's banner links to the main page; following it drops
        // the forward history.
        QTRY_VERIFY(ui->JvXPButton3->isEnabled());
        QWidget *surface = pageSurface();
        QVERIFY(surface);
        loads([surface] { clickAt(surface, QPoint(60, 40)); }, main);
        QTRY_VERIFY(ui->JvXPButton2->isEnabled());
        QTRY_VERIFY(!ui->JvXPButton3->isEnabled());
    }

    void goAndReload()
    {
        ui->Edit1->setText(start);
        loads([this] { QTest::mouseClick(ui->JvXPButton1, Qt::LeftButton); }, start);
        const int before = requestsFor("/news/mo.html");
        loads([this] { QTest::mouseClick(ui->JvXPButton5, Qt::LeftButton); }, start);
        QCOMPARE(requestsFor("/news/mo.html"), before + 1);
        QTest::mouseClick(ui->JvXPButton4, Qt::LeftButton); // nothing loading: nothing to stop
        QCOMPARE(ui->WebBrowser1->LocationURL(), start);
        QVERIFY(boxes.empty());
    }

    void closeKeepsThePageAndReopeningLoadsTheStartPage()
    {
        loads([this] { ui->Edit1->setText(main); QTest::mouseClick(ui->JvXPButton1, Qt::LeftButton); }, main);
        QVERIFY(Form2->close());
        QVERIFY(!Form2->isVisible());
        QTRY_COMPARE(Form2->frameGeometry(), QRect(252, 85, 447, 439));
        QCOMPARE(ui->WebBrowser1->LocationURL(), main);
        QCOMPARE(ui->Edit1->text(), main);
        const int before = requestsFor("/news/mo.html");
        loads([] { Form2->creashow(); }, start);
        QCOMPARE(requestsFor("/news/mo.html"), before + 1);
        QTRY_COMPARE(Form2->frameGeometry(), QRect(395, 84, 447, 439));
        QVERIFY(boxes.empty());
    }

    void typingIntoAPage()
    {
        // No magnify in the middle of this: an empty address box would send
        // the view to the main page.
        Form2->Timer1->setInterval(3600 * 1000);
        const QString typing = QString::fromStdString(server->url("/typing.html"));
        loads([this, typing] { ui->Edit1->setText(typing); QTest::mouseClick(ui->JvXPButton1, Qt::LeftButton); },
              typing);
        Form2->Button1Click(ui->Button1); // the address box shows
        QTRY_VERIFY(Form2->isActiveWindow());
        // Into the window's own address box, then into the page's field: the
        // keys follow the clicks.
        clickAt(ui->Edit1, QPoint(5, 5));
        QTRY_VERIFY(ui->Edit1->hasFocus());
        ui->Edit1->clear();
        xdotool({u"type"_s, u"--delay"_s, u"20"_s, u"xy"_s});
        QTRY_COMPARE(ui->Edit1->text(), u"xy"_s);
        // The engine drops clicks for a moment after its view changed size,
        // as it just did: sooner than a user finds the field. Then a click
        // into a field that has no focus yet, and keys typed at once.
        QTest::qWait(800);
        clickAt(pageSurface(), QPoint(200, 30));
        QTRY_VERIFY(pageSurface()->hasFocus());
        xdotool({u"type"_s, u"--delay"_s, u"20"_s, u"abcd"_s});
        xdotool({u"key"_s, u"Return"_s});
        QTRY_VERIFY2_WITH_TIMEOUT(requestsFor("/typed?q=abcd") == 1, qPrintable(ui->Edit1->text()), 20000);
        QTRY_COMPARE(ui->Edit1->text(), QString::fromStdString(server->url("/typed?q=abcd")));
        // And back: the address box takes the keys from the page again.
        clickAt(ui->Edit1, QPoint(5, 5));
        QTRY_VERIFY(ui->Edit1->hasFocus());
        // Wherever the pointer rests: here on the page.
        pointAt(pageSurface(), QPoint(200, 30));
        xdotool({u"type"_s, u"--delay"_s, u"20"_s, u"zz"_s});
        QTRY_VERIFY2(ui->Edit1->text().contains(u"zz"_s), qPrintable(ui->Edit1->text()));
    }

    void tabMovesThroughThePage()
    {
        const QString page = QString::fromStdString(server->url("/focus.html"));
        loads([this, page] { ui->Edit1->setText(page); QTest::mouseClick(ui->JvXPButton1, Qt::LeftButton); }, page);
        const auto focusedLink = [this] { return ui->WebBrowser1->LocationURL().section(u'#', 1); };
        QTRY_VERIFY(Form2->isActiveWindow());
        clickAt(ui->Edit1, QPoint(5, 5));
        QTRY_VERIFY(ui->Edit1->hasFocus());
        // The keys follow the focus, not the pointer.
        pointAt(pageSurface(), QPoint(200, 30));
        // Moving between the page and the window's own controls is no new
        // activation of the window: its timer does not start again.
        const ActivationCounter activations(Form2);

        // The page stands first in the window's order, before the address
        // box: Shift+Tab from the box enters the page at its last element,
        // Tab past that comes back to the box.
        key(u"shift+Tab"_s);
        QTRY_COMPARE_WITH_TIMEOUT(focusedLink(), u"on-last"_s, 20000);
        QVERIFY(pageSurface()->hasFocus());
        key(u"Tab"_s);
        QTRY_VERIFY(ui->Edit1->hasFocus());
        // The keys came along, though the pointer still rests on the page.
        ui->Edit1->clear();
        xdotool({u"type"_s, u"--delay"_s, u"20"_s, u"qw"_s});
        QTRY_COMPARE(ui->Edit1->text(), u"qw"_s);
        // "Max", the last of the window's own controls: Tab from it enters
        // the page at its first element, Shift+Tab past that comes back.
        ui->Button1->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(ui->Button1->hasFocus());
        key(u"Tab"_s);
        QTRY_COMPARE_WITH_TIMEOUT(focusedLink(), u"on-first"_s, 20000);
        QVERIFY(pageSurface()->hasFocus());
        key(u"shift+Tab"_s);
        QTRY_VERIFY(ui->Button1->hasFocus());
        // In again from the box, and Return follows the focused link.
        clickAt(ui->Edit1, QPoint(5, 5));
        QTRY_VERIFY(ui->Edit1->hasFocus());
        key(u"shift+Tab"_s);
        QTRY_COMPARE_WITH_TIMEOUT(focusedLink(), u"on-last"_s, 20000);
        loads([] { key(u"Return"_s); }, main);
        QCOMPARE(activations.changes, 0);
        QVERIFY(Form2->isActiveWindow());
    }

    void aKilledHelperLeavesTheProgramWorkingAndComesBack()
    {
        // No magnify in the middle of this: it would send the view elsewhere.
        Form2->Timer1->setInterval(3600 * 1000);
        loads([this] { ui->Edit1->setText(start); QTest::mouseClick(ui->JvXPButton1, Qt::LeftButton); }, start);
        const QList<qint64> before = testsupport::helperProcesses();
        QCOMPARE(before.size(), 1);
        QVERIFY(::kill(static_cast<pid_t>(before.first()), SIGKILL) == 0);
        QTRY_VERIFY(testsupport::helperProcesses().isEmpty());
        // The window shows an empty view where the page was.
        QTRY_VERIFY(!pageSurface()->inherits("QWindowContainer"));
        // The converter goes on: a conversion still runs.
        Form1->ui->Label3->setText(u"2"_s);
        Form1->ui->Edit1->setText(u"10"_s);
        Form1->JvXPButton1Click(Form1->ui->JvXPButton1);
        QCOMPARE(Form1->ui->Edit2->text(), u"20"_s);
        QVERIFY(Form2->isVisible());
        QVERIFY(boxes.empty());
        // A later ">" shows the window again with a page: the start page after
        // a close, and a new helper for it.
        QVERIFY(Form2->close());
        loads([] { Form1->N1Click(Form1); }, start);
        const QList<qint64> after = testsupport::helperProcesses();
        QCOMPARE(after.size(), 1);
        QVERIFY(after.first() != before.first());
        // ">" on the window still shown with a dead helper brings back its page.
        const QString shown = ui->WebBrowser1->LocationURL();
        QVERIFY(::kill(static_cast<pid_t>(after.first()), SIGKILL) == 0);
        QTRY_VERIFY(!pageSurface()->inherits("QWindowContainer"));
        loads([] { Form1->N1Click(Form1); }, shown);
        QCOMPARE(testsupport::helperProcesses().size(), 1);
        QVERIFY(boxes.empty());
    }

    // Standard error is where the program says why a download failed: the
    // helper and the engine it runs add nothing there when the news window
    // opens and shows its page, from the helper's start on. Asked for
    // through Qt's logging rules, their messages come.
    void openingTheViewAddsNothingToStandardError_data()
    {
        QTest::addColumn<QByteArray>("loggingRules"); // null: unset
        QTest::newRow("as shipped") << QByteArray();
        QTest::newRow("asked for") << QByteArray("qt.qpa.*=true");
    }

    void openingTheViewAddsNothingToStandardError()
    {
        QFETCH(QByteArray, loggingRules);
        delete Form2;
        Form2 = nullptr;
        QTRY_VERIFY(testsupport::helperProcesses().isEmpty());
        startpending = 0;
        {
            const testsupport::ScopedOverride drawn(scriptedDraws(), {0});
            new TForm2;
        }
        ui = Form2->ui;
        QTemporaryFile written;
        QVERIFY(written.open());
        {
            const QByteArray rulesBefore = qgetenv("QT_LOGGING_RULES");
            const auto rulesBack = qScopeGuard([&] {
                if (rulesBefore.isNull())
                    qunsetenv("QT_LOGGING_RULES");
                else
                    qputenv("QT_LOGGING_RULES", rulesBefore);
            });
            if (!loggingRules.isNull())
                qputenv("QT_LOGGING_RULES", loggingRules);
            // The helper takes its standard error from ours as it starts.
            std::fflush(stderr);
            const int saved = ::dup(2);
            QVERIFY(saved >= 0);
            QVERIFY(::dup2(written.handle(), 2) == 2);
            const auto stderrBack = qScopeGuard([saved] {
                std::fflush(stderr);
                ::dup2(saved, 2);
                ::close(saved);
            });
            loads([] { Form2->creashow(); }, start);
            QCOMPARE(testsupport::helperProcesses().size(), 1);
            // Late words of the engine's start, if any, have come by now.
            QTest::qWait(500);
        }
        QFile file(written.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray said = file.readAll();
        if (loggingRules.isNull())
            QVERIFY2(said.isEmpty(), said.constData());
        else
            QVERIFY2(said.contains("QXcbIntegration"), said.constData());
        QVERIFY(boxes.empty());
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TestNewsBrowser test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_newsbrowser.moc"
