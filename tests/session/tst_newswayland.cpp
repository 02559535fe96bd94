// The news window under Wayland with no X server, where the toolkit cannot
// take another process's window in: the page view runs in this process, its
// engine loaded at the first need, and the page shows inside the news window
// and nowhere else. What shows is read from the compositor, weston on its
// headless backend (with-weston.sh): its scene graph lists every surface
// with its client's process, and its screenshots show what it composed.

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/addresses.h"
#include "kit/application.h"
#include "kit/webview/inprocess/localwebview.h"
#include "kit/messagebox.h"
#include "kit/randomdraw.h"
#include "kit/webview/webview.h"
#include "tests/support/childprocesses.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/newssite.h"
#include "tests/support/scopedoverride.h"
#include "ui_Unit1.h"
#include "ui_Unit2.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;
using testsupport::LoopbackServer;

namespace {

// The site, with a page whose link, each time it takes the keyboard, says so
// in the page's address: how the test sees where the keyboard is inside the
// page.
const testsupport::MadePages madePages{
    {"/tabbing.html", "<!DOCTYPE html><script>var n = 0;</script>"
                      "<a href=\"/news/mu.html\" onfocus=\"history.replaceState(null, '', '#in' + ++n)\">On</a>"},
};

// One surface on the screen as the compositor lists it.
struct Surface
{
    QString role; // xdg_toplevel for a window; (null) for the shell's panel and background
    qint64 pid = 0;
    QString title;
    QRect rect;
};

// Every surface the compositor shows now; nothing when it cannot be asked.
std::optional<QList<Surface>> surfaces()
{
    QProcess debug;
    debug.start(u"weston-debug"_s, {u"scene-graph"_s});
    if (!debug.waitForFinished(10000) || debug.exitCode() != 0) {
        debug.kill();
        debug.waitForFinished();
        return std::nullopt;
    }
    static const QRegularExpression view(uR"(View \d+ \(role ([^,]+), PID (\d+), surface ID \d+, (.*), 0x[0-9a-f]+\):)"_s);
    static const QRegularExpression title(uR"(top-level window '(.*)' of )"_s);
    static const QRegularExpression position(uR"(position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))"_s);
    QList<Surface> found;
    for (const QString &line : QString::fromUtf8(debug.readAllStandardOutput()).split(u'\n')) {
        if (const QRegularExpressionMatch m = view.match(line); m.hasMatch()) {
            Surface s;
            s.role = m.captured(1);
            s.pid = m.captured(2).toLongLong();
            s.title = title.match(m.captured(3)).captured(1);
            found.append(s);
        } else if (const QRegularExpressionMatch m = position.match(line); m.hasMatch() && !found.isEmpty()) {
            found.back().rect = QRect(QPoint(m.captured(1).toInt(), m.captured(2).toInt()),
                                      QPoint(m.captured(3).toInt() - 1, m.captured(4).toInt() - 1));
        }
    }
    return found;
}

// Types keys on the compositor's keyboard (evdev codes), through the FIFO of
// with-weston.sh.
bool typeKeys(std::initializer_list<int> codes)
{
    QFile keys(qEnvironmentVariable("QUORVEL_WESTON_KEYS"));
    if (!keys.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    QByteArray lines;
    for (const int code : codes)
        lines += QByteArray::number(code) + '\n';
    return keys.write(lines) == lines.size();
}
constexpr int KEY_1 = 2;
constexpr int KEY_2 = 3;
constexpr int KEY_TAB = 15;
constexpr int KEY_ENTER = 28;

// What the compositor shows now.
QImage screenshot()
{
    QTemporaryDir dir;
    QProcess shooter;
    shooter.setWorkingDirectory(dir.path());
    shooter.start(u"weston-screenshooter"_s, {});
    if (!shooter.waitForFinished(10000) || shooter.exitCode() != 0) {
        shooter.kill();
        shooter.waitForFinished();
        return {};
    }
    const QStringList files = QDir(dir.path()).entryList({u"*.png"_s}, QDir::Files);
    return files.size() == 1 ? QImage(dir.filePath(files.first())) : QImage();
}

// Where the start page's banner shows: the pixels of its background colour
// (#34324a in the site's mo.html), which nothing else on the screen has.
struct Banner
{
    QRect box;
    qint64 pixels = 0;
};

Banner bannerOn(const QImage &shot)
{
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    Banner b;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((row[x] & 0xffffff) == 0x34324a) {
                b.box |= QRect(x, y, 1, 1);
                ++b.pixels;
            }
        }
    }
    return b;
}

QString describe(const QList<Surface> &list)
{
    QStringList parts;
    for (const Surface &s : list)
        parts << u"%1 of %2 '%3' at %4,%5 %6x%7"_s.arg(s.role)
                     .arg(s.pid)
                     .arg(s.title)
                     .arg(s.rect.x())
                     .arg(s.rect.y())
                     .arg(s.rect.width())
                     .arg(s.rect.height());
    return parts.join(u"; "_s);
}

} // namespace

class TestNewsWayland : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<LoopbackServer> server;
    std::vector<BoxRequest> boxes;
    Ui::TForm2 *ui = nullptr;
    QString start;
    const testsupport::ScopedOverride<MessageBoxHook> capturedBoxes{
        messageBoxHook(), [this](const BoxRequest &r) { boxes.push_back(r); }};
    // The site on the server, from initTestCase on; the bank nowhere (port 1).
    std::optional<testsupport::ScopedOverride<Addresses>> served;
    // Why the screen did not show what was waited for, the last time it was read.
    QString notShown;

    // Runs the action and waits for the page view to finish loading address.
    void loads(const std::function<void()> &action, const QString &address)
    {
        QSignalSpy completed(ui->WebBrowser1, &TWebBrowser::DocumentComplete);
        action();
        QTRY_VERIFY2_WITH_TIMEOUT(
            !completed.isEmpty() && ui->WebBrowser1->LocationURL() == address,
            qPrintable(u"%1 completed, at %2"_s.arg(completed.size()).arg(ui->WebBrowser1->LocationURL())), 30000);
        QCOMPARE(ui->Edit1->text(), address);
    }

    // The windows on the screen are this process's, with these titles, and
    // the page's banner shows inside the news window across the page view's
    // width (newsOpen), or nowhere (!newsOpen).
    bool screenShows(bool newsOpen)
    {
        const std::optional<QList<Surface>> all = surfaces();
        if (!all) {
            notShown = u"the compositor's scene graph could not be read"_s;
            return false;
        }
        QStringList titles;
        QRect news;
        for (const Surface &s : *all) {
            if (s.role == u"(null)")
                continue; // the shell's own panel and background
            if (s.pid != ::getpid() || s.role != u"xdg_toplevel") {
                notShown = u"a surface that is not one of the program's windows: "_s + describe(*all);
                return false;
            }
            titles << s.title;
            if (s.title == u"News")
                news = s.rect;
        }
        titles.sort();
        const QStringList expected = newsOpen ? QStringList{u"News"_s, u"Vantrelo"_s} : QStringList{u"Vantrelo"_s};
        if (titles != expected) {
            notShown = u"windows on the screen: "_s + describe(*all);
            return false;
        }
        const QImage shot = screenshot();
        if (shot.isNull()) {
            notShown = u"no screenshot"_s;
            return false;
        }
        const Banner banner = bannerOn(shot);
        if (!newsOpen) {
            notShown = u"the page's banner still shows at %1,%2 %3x%4"_s.arg(banner.box.x())
                           .arg(banner.box.y())
                           .arg(banner.box.width())
                           .arg(banner.box.height());
            return banner.pixels == 0;
        }
        // Across the view, its 96 pixels high, within the news window.
        const int width = ui->WebBrowser1->width();
        notShown = u"the banner at %1,%2 %3x%4 (%5 pixels), the view %6 wide, the news window at %7,%8 %9x%10"_s
                       .arg(banner.box.x())
                       .arg(banner.box.y())
                       .arg(banner.box.width())
                       .arg(banner.box.height())
                       .arg(banner.pixels)
                       .arg(width)
                       .arg(news.x())
                       .arg(news.y())
                       .arg(news.width())
                       .arg(news.height());
        return banner.box.width() == width && banner.box.height() >= 90 && news.contains(banner.box) &&
               banner.pixels > qint64(width) * 60;
    }

    // Where the compositor shows the news window; null when it shows none.
    QRect newsOnScreen()
    {
        const std::optional<QList<Surface>> all = surfaces();
        if (!all) {
            notShown = u"the compositor's scene graph could not be read"_s;
            return {};
        }
        notShown = u"windows on the screen: "_s + describe(*all);
        for (const Surface &s : *all)
            if (s.pid == ::getpid() && s.role == u"xdg_toplevel" && s.title == u"News")
                return s.rect;
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Wayland itself, with no X server to fall back on.
        QCOMPARE(QGuiApplication::platformName(), u"wayland"_s);
        QVERIFY(qEnvironmentVariableIsEmpty("DISPLAY"));
        QVERIFY(!windowSystemEmbedsForeignWindows());
        QVERIFY2(surfaces().has_value(), "weston-debug cannot read the compositor's scene graph");

        server = std::make_unique<LoopbackServer>([](LoopbackServer::Connection &c) {
            testsupport::serveSite(c, QStringLiteral(QUORVEL_TEST_SITE_DIR), madePages);
        });
        const QString root = QString::fromStdString(server->url("/"));
        served.emplace(addresses(), makeAddresses(u"127.0.0.1:1"_s, root, root + u"news/"_s));
        start = addresses().newsStart;
        new TForm1;
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        // The compositor gives the keyboard to the converter window, and
        // what is typed goes there.
        QTRY_VERIFY(Form1->isActiveWindow());
        Form1->ui->Edit1->clear();
        QVERIFY(typeKeys({KEY_1}));
        QTRY_COMPARE(Form1->ui->Edit1->text(), u"1"_s);
        {
            const testsupport::ScopedOverride drawn(scriptedDraws(), {0});
            new TForm2;
        }
        ui = Form2->ui;
        // No enlargement in the middle of the test: it would load the main page.
        Form2->Timer1->setInterval(3600 * 1000);
        // The engine is not loaded before the window needs it.
        QVERIFY(!ui->WebBrowser1->engineLoaded());
        QVERIFY(!testsupport::engineLibraryMapped());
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

    void openingShowsThePageInsideTheNewsWindow()
    {
        // ">" opens the window; its activation loads the start page.
        loads([] { Form1->N1Click(Form1); }, start);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(Form2->isActiveWindow());
        // The engine runs here, with no helper.
        QVERIFY(testsupport::engineLibraryMapped());
        QVERIFY(testsupport::helperProcesses().isEmpty());
        QTRY_VERIFY2_WITH_TIMEOUT(screenShows(true), qPrintable(notShown), 20000);
        QVERIFY(boxes.empty());
    }

    void tabMovesThroughThePage()
    {
        // In the compact layout "Max" is the only control besides the page:
        // Tab from it enters the page at its first element, Tab past the
        // page's last element leaves it for "Max" again, and Return on a
        // link follows it.
        const QString tabbing = QString::fromStdString(server->url("/tabbing.html"));
        loads([&] { ui->WebBrowser1->Navigate(tabbing); }, tabbing);
        ui->Button1->setFocus(Qt::OtherFocusReason);
        QVERIFY(typeKeys({KEY_TAB}));
        QTRY_COMPARE(ui->WebBrowser1->LocationURL(), tabbing + u"#in1"_s);
        QVERIFY(typeKeys({KEY_TAB}));
        QTRY_VERIFY(ui->Button1->hasFocus());
        QVERIFY(typeKeys({KEY_TAB}));
        QTRY_COMPARE(ui->WebBrowser1->LocationURL(), tabbing + u"#in2"_s);
        loads([] { QVERIFY(typeKeys({KEY_ENTER})); }, addresses().newsMain);
        QVERIFY(Form2->isActiveWindow());
        QVERIFY(boxes.empty());
    }

    void closingLeavesNothingBehind()
    {
        QVERIFY(Form2->close());
        QTRY_VERIFY2_WITH_TIMEOUT(screenShows(false), qPrintable(notShown), 20000);
        // The keyboard goes back to the converter window: typing reaches it.
        QTRY_VERIFY(Form1->isActiveWindow());
        Form1->ui->Edit1->clear();
        QVERIFY(typeKeys({KEY_2}));
        QTRY_COMPARE(Form1->ui->Edit1->text(), u"2"_s);
        QVERIFY(testsupport::helperProcesses().isEmpty());
    }

    void reopeningShowsThePageAgain()
    {
        loads([] { Form1->N1Click(Form1); }, start);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(screenShows(true), qPrintable(notShown), 20000);
        QVERIFY(Form2->close());
        QTRY_VERIFY2_WITH_TIMEOUT(screenShows(false), qPrintable(notShown), 20000);
        QTRY_VERIFY(Form1->isActiveWindow());
        Form1->ui->Edit1->clear();
        QVERIFY(typeKeys({KEY_1, KEY_2}));
        QTRY_COMPARE(Form1->ui->Edit1->text(), u"12"_s);
        QVERIFY(boxes.empty());
    }

    // "Max" asks the compositor to maximise the window, which cannot place
    // itself here: all of it, its frame and close box included, is on the
    // screen, across the screen's width. Closed, it is no longer maximised:
    // shown again, it has the compact size it had before.
    void magnifiedWindowIsAllOnTheScreen()
    {
        loads([] { Form1->N1Click(Form1); }, start);
        if (QTest::currentTestFailed())
            return;
        const QSize output = screenshot().size();
        QVERIFY(!output.isEmpty());
        const QRect screen(QPoint(0, 0), output);
        QRect compact;
        QTRY_VERIFY2_WITH_TIMEOUT((compact = newsOnScreen()).isValid(), qPrintable(notShown), 20000);
        loads([this] { ui->Button1->click(); }, addresses().newsMain);
        if (QTest::currentTestFailed())
            return;
        QRect magnified;
        QTRY_VERIFY2_WITH_TIMEOUT((magnified = newsOnScreen()).width() == screen.width() &&
                                      screen.contains(magnified) && magnified.height() > compact.height(),
                                  qPrintable(u"%1; the screen %2x%3"_s.arg(notShown)
                                                 .arg(screen.width())
                                                 .arg(screen.height())),
                                  20000);
        QVERIFY(Form2->close());
        QTRY_VERIFY2_WITH_TIMEOUT(screenShows(false), qPrintable(notShown), 20000);
        loads([] { Form1->N1Click(Form1); }, start);
        if (QTest::currentTestFailed())
            return;
        QRect again;
        QTRY_VERIFY2_WITH_TIMEOUT((again = newsOnScreen()).size() == compact.size(), qPrintable(notShown), 20000);
        QVERIFY(Form2->close());
        QTRY_VERIFY2_WITH_TIMEOUT(screenShows(false), qPrintable(notShown), 20000);
        QVERIFY(boxes.empty());
    }
};

int main(int argc, char **argv)
{
    // As the program does before its application object.
    prepareLocalWebEngine();
    TApplication app(argc, argv);
    TestNewsWayland test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_newswayland.moc"
