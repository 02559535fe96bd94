// The windows as the user sees them on a desktop with a window manager
// (openbox, started by with-openbox.sh): frames, places and colours are read
// back from the X server and the screen, never from the widgets' own idea of
// themselves.

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/addresses.h"
#include "kit/application.h"
#include "kit/messagebox.h"
#include "kit/numberrules.h"
#include "kit/progresswindow.h"
#include "kit/randomdraw.h"
#include "kit/webview/webview.h"
#include "rates/earlydownload.h"
#include "rates/http/http.h"
#include "rates/httploader.h"
#include "rates/ratesplace.h"
#include "base/paths.h"
#include "shell/browseurl.h"
#include "tests/support/blankwebview.h"
#include "tests/support/checked.h"
#include "tests/support/quietwindows.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/scopedoverride.h"
#include "ui_Unit1.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMargins>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int kWait = 10000; // ms; a loaded machine's window manager can be slow

// The news window's page view without an engine: these tests look at the
// window, not at the page.
QString runX11Tool(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QString windowId(const QWidget *w)
{
    return QString::number(w->winId());
}

// Whether a window manager has announced itself: the root window names its
// check window, and that window, still there, names itself.
bool windowManagerRunning()
{
    static const QRegularExpression idPattern(uR"(window id # (0x[0-9a-fA-F]+))"_s);
    const QRegularExpressionMatch root =
        idPattern.match(runX11Tool(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}));
    if (!root.hasMatch())
        return false;
    const QString id = root.captured(1);
    const QRegularExpressionMatch own =
        idPattern.match(runX11Tool(u"xprop"_s, {u"-id"_s, id, u"_NET_SUPPORTING_WM_CHECK"_s}));
    return own.hasMatch() && own.captured(1) == id;
}

// The frame the window manager has put around the window, as it announced
// it; null while it has announced none.
QMargins frameExtents(const QWidget *w)
{
    const QString out = runX11Tool(u"xprop"_s, {u"-id"_s, windowId(w), u"_NET_FRAME_EXTENTS"_s});
    static const QRegularExpression numbers(uR"(=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))"_s);
    const QRegularExpressionMatch m = numbers.match(out);
    if (!m.hasMatch())
        return {};
    // left, right, top, bottom
    return {m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt()};
}

// The window's client area where the X server has it on the root window.
QRect clientOnScreen(const QWidget *w)
{
    const QString out = runX11Tool(u"xwininfo"_s, {u"-id"_s, windowId(w)});
    const auto field = [&out](const QString &name) {
        const QRegularExpression re(name + uR"(:\s*(-?\d+))"_s);
        const QRegularExpressionMatch m = re.match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -100000;
    };
    return {field(u"Absolute upper-left X"_s), field(u"Absolute upper-left Y"_s), field(u"Width"_s),
            field(u"Height"_s)};
}

// The outer frame on screen: the client area and the frame around it.
QRect outerOnScreen(const QWidget *w)
{
    return clientOnScreen(w).marginsAdded(frameExtents(w));
}

QString describe(const QRect &r)
{
    return u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The pixels of a menu-bar item as they are on the screen.
struct ItemPixels {
    int yellow = 0; // the Website item's background
    int red = 0;
    int dark = 0; // text in the normal colour (black)
    int grey = 0; // text in the disabled colour
};

ItemPixels readItem(QMenuBar *bar, QAction *action)
{
    const QRect local = bar->actionGeometry(action);
    const QPoint global = bar->mapToGlobal(local.topLeft());
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, global.x(), global.y(), local.width(), local.height())
                             .toImage();
    ItemPixels c;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            const int r = p.red(), g = p.green(), b = p.blue();
            const bool neutral = std::abs(r - g) < 16 && std::abs(g - b) < 16;
            if (r > 230 && g > 230 && b < 40)
                ++c.yellow;
            else if (r > 180 && g < 90 && b < 90)
                ++c.red;
            else if (neutral && r < 90)
                ++c.dark;
            else if (neutral && r >= 120 && r <= 215)
                ++c.grey;
        }
    }
    return c;
}

// The download window, once the main window's creation has made one.
ProgressWindow *downloadWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<ProgressWindow *>(w))
            return window;
    return nullptr;
}

// The window that has the keyboard, as the X server tells it.
QString focusedWindow()
{
    return runX11Tool(u"xdotool"_s, {u"getwindowfocus"_s}).trimmed();
}

bool viewable(const QWidget *w)
{
    return runX11Tool(u"xwininfo"_s, {u"-id"_s, windowId(w)}).contains(u"Map State: IsViewable"_s);
}

// The first paint of the download window, in milliseconds from since.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(std::chrono::steady_clock::time_point since)
        : m_since(since)
    {
        qApp->installEventFilter(this);
    }
    long afterMs() const { return m_afterMs; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_afterMs < 0 && event->type() == QEvent::Paint && qobject_cast<ProgressWindow *>(watched))
            m_afterMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - m_since)
                                              .count());
        return false;
    }

private:
    std::chrono::steady_clock::time_point m_since;
    long m_afterMs = -1;
};

// What the X server tells another client of the windows on the root window,
// the window manager's frames: each one's place and size from its creation
// on, and when it is mapped. Read from a connection of the test's own.
class FrameRecorder
{
public:
    struct Change {
        QRect outer; // the frame window with its border
        bool mapped = false;
    };

    FrameRecorder()
        : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        const auto cookie = xcb_change_window_attributes_checked(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        if (xcb_generic_error_t *error = xcb_request_check(m_c, cookie))
            std::free(error);
        else
            m_ok = true;
    }
    ~FrameRecorder() { xcb_disconnect(m_c); }
    bool ok() const { return m_ok; }

    // The frame around the client window, as a child of the root window.
    xcb_window_t frameOf(WId client)
    {
        xcb_window_t w = static_cast<xcb_window_t>(client);
        for (;;) {
            xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, w), nullptr);
            if (!tree)
                return XCB_WINDOW_NONE;
            const xcb_window_t parent = tree->parent;
            std::free(tree);
            if (parent == m_root || parent == XCB_WINDOW_NONE)
                return w;
            w = parent;
        }
    }

    // Every change of the frame's place, size or mapping so far, in order,
    // from its first map on.
    QList<Change> shownChanges(xcb_window_t frame)
    {
        readAll();
        QList<Change> shown;
        bool mapped = false;
        for (const auto &[window, change] : m_changes) {
            if (window != frame)
                continue;
            mapped = mapped || change.mapped;
            if (mapped)
                shown.append(change);
        }
        return shown;
    }

    // What has happened so far is not looked at.
    void forget()
    {
        readAll();
        m_changes.clear();
    }

private:
    void readAll()
    {
        // A round trip: what the server did before now has come.
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        while (xcb_generic_event_t *e = xcb_poll_for_queued_event(m_c)) {
            record(e);
            std::free(e);
        }
    }

    void record(const xcb_generic_event_t *e)
    {
        const auto add = [this](xcb_window_t w, QRect outer, bool mapped) {
            m_last[w] = outer;
            m_changes.append({w, {outer, mapped}});
        };
        switch (e->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            const auto *c = reinterpret_cast<const xcb_create_notify_event_t *>(e);
            add(c->window, QRect(c->x, c->y, c->width + 2 * c->border_width, c->height + 2 * c->border_width),
                false);
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto *c = reinterpret_cast<const xcb_configure_notify_event_t *>(e);
            add(c->window, QRect(c->x, c->y, c->width + 2 * c->border_width, c->height + 2 * c->border_width),
                false);
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto *m = reinterpret_cast<const xcb_map_notify_event_t *>(e);
            add(m->window, m_last.value(m->window), true);
            break;
        }
        default:
            break;
        }
    }

    xcb_connection_t *m_c;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    bool m_ok = false;
    QHash<xcb_window_t, QRect> m_last;
    QList<std::pair<xcb_window_t, Change>> m_changes;
};

QString describe(const QList<FrameRecorder::Change> &changes)
{
    QStringList parts;
    for (const FrameRecorder::Change &c : changes)
        parts << (c.mapped ? u"mapped at "_s : QString()) + describe(c.outer);
    return parts.join(u"; "_s);
}

bool showsNormalText(const ItemPixels &c)
{
    return c.dark > 0;
}
bool showsGreyText(const ItemPixels &c)
{
    return c.dark == 0 && c.grey > 0;
}

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT
private:
    const testsupport::QuietWindows quiet{u"http://127.0.0.1:1/stats/eurofxref/eurofxref-daily.xml"_s};

    // Reference and ">" in the normal text colour or in grey, on the screen;
    // Website as ever.
    static void expectItemColours(bool active, const char *when)
    {
        QMenuBar *bar = Form1->ui->MainMenu1;
        const auto right = [&](QAction *a) {
            const ItemPixels c = readItem(bar, a);
            return active ? showsNormalText(c) : showsGreyText(c);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(right(Form1->ui->Reference1) && right(Form1->ui->N1), when, kWait);
        const ItemPixels w = readItem(bar, Form1->ui->About1);
        QVERIFY2(w.yellow > w.dark && w.dark > 0 && w.grey == 0, when);
    }

    // The window on screen, framed by the window manager and in front.
    static void showFramed(QWidget *w)
    {
        w->show();
        w->raise();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w, kWait));
        QTRY_VERIFY_WITH_TIMEOUT(!frameExtents(w).isNull(), kWait);
    }

    // A fresh main window, shown, framed and active; no news window yet.
    // Website is drawn with black text (draw 0) from the first paint on.
    static void startMainWindow()
    {
        {
            const testsupport::ScopedOverride blackText(scriptedDraws(), {0});
            new TForm1;
        }
        Form1->show();
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1, kWait));
        QTRY_VERIFY_WITH_TIMEOUT(!frameExtents(Form1).isNull(), kWait);
    }

    // The news window, drawn to open by itself (1) or to stay hidden.
    static void makeNewsWindow(int draw)
    {
        const testsupport::ScopedOverride drawn(scriptedDraws(), {draw});
        delete Form2;
        new TForm2;
    }

    // The frame was at the one place and size from its map on.
    static void expectOnlyAt(const QList<FrameRecorder::Change> &changes, const QRect &outer)
    {
        QVERIFY2(!changes.isEmpty() && changes.first().mapped, qPrintable(describe(changes)));
        for (const FrameRecorder::Change &c : changes)
            QVERIFY2(c.outer == outer, qPrintable(describe(changes)));
    }

    // The news window's frame from its map on: mapped at first, then from
    // the main window's left, level with its top, on to the slide's end in
    // steps to the right; never above the main window's top or left of its
    // left.
    static void expectSlide(const QList<FrameRecorder::Change> &changes, QPoint first, const QRect &main)
    {
        const QByteArray all = describe(changes).toUtf8();
        QVERIFY2(!changes.isEmpty() && changes.first().mapped, all.constData());
        QCOMPARE(changes.first().outer.topLeft(), first);
        int x = main.left();
        bool sliding = false;
        for (const FrameRecorder::Change &c : changes) {
            const QPoint at = c.outer.topLeft();
            QVERIFY2(at.y() >= main.top() && at.x() >= main.left(), all.constData());
            sliding = sliding || at == main.topLeft();
            if (sliding) {
                QVERIFY2(at.y() == main.top() && at.x() >= x && at.x() <= x + 3, all.constData());
                x = at.x();
            }
        }
        QVERIFY2(sliding, all.constData());
        QCOMPARE(changes.last().outer.topLeft(), slideEnd(main));
    }

    // Where the news window's slide ends for the main window's frame.
    static QPoint slideEnd(const QRect &main)
    {
        return {main.left() + main.width() + 3 - main.width() % 3, main.top()};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(windowManagerRunning(),
                 "no window manager on this display: run the test through tests/session/with-openbox.sh");
    }

    void cleanup()
    {
        delete Form2;
        Form2 = nullptr;
        delete Form1;
        Form1 = nullptr;
    }

    // The outer frame, title bar and borders included, is the designed
    // rectangle; the window manager really framed it.
    // It maps there at once: the frame is never anywhere else, nor of
    // another size, from its first map on.
    void mainWindowFrameAtItsDesignedPlace()
    {
        FrameRecorder frames;
        QVERIFY(frames.ok());
        CHECKED(startMainWindow());
        const QRect designed(149, 84, 243, 263);
        const QMargins extents = frameExtents(Form1);
        QVERIFY2(extents.top() > extents.bottom(), "framed with a title bar");
        QTRY_COMPARE_WITH_TIMEOUT(describe(outerOnScreen(Form1)), describe(designed), kWait);
        QCOMPARE(Form1->frameGeometry(), designed);
        QCOMPARE(Form1->size(), designed.size().shrunkBy(extents));
        CHECKED(expectOnlyAt(frames.shownChanges(frames.frameOf(Form1->winId())), designed));
    }

    // "Reference" and ">" are in the normal text colour while the window is
    // active and grey while another window, or a modal box, is in front; on
    // the screen, at once, without the pointer passing over them.
    void menuItemsFollowTheActivation()
    {
        CHECKED(startMainWindow());
        CHECKED(expectItemColours(true, "at start"));

        QWidget other;
        other.setGeometry(600, 500, 200, 100);
        CHECKED(showFramed(&other));
        QVERIFY(QTest::qWaitForWindowActive(&other, kWait));
        CHECKED(expectItemColours(false, "another window in front"));

        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1, kWait));
        CHECKED(expectItemColours(true, "back in front"));

        QDialog box(Form1);
        box.setWindowModality(Qt::ApplicationModal);
        box.setGeometry(600, 500, 200, 100);
        CHECKED(showFramed(&box));
        QVERIFY(QTest::qWaitForWindowActive(&box, kWait));
        CHECKED(expectItemColours(false, "behind a modal box"));
        box.hide();
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1, kWait));
        CHECKED(expectItemColours(true, "after the modal box"));
    }

    // Website keeps its colours, active or not: yellow, with red or black text.
    void websiteColoursWhateverTheActivation()
    {
        CHECKED(startMainWindow());
        QMenuBar *bar = Form1->ui->MainMenu1;
        QWidget other;
        other.setGeometry(600, 500, 200, 100);
        for (bool active : {true, false}) {
            if (!active) {
                CHECKED(showFramed(&other));
                QVERIFY(QTest::qWaitForWindowActive(&other, kWait));
                QTRY_VERIFY_WITH_TIMEOUT(showsGreyText(readItem(bar, Form1->ui->Reference1)), kWait);
            }
            for (float draw : {0.0f, 1.0f}) {
                const testsupport::ScopedOverride drawn(colordraw, draw);
                bar->update();
                const bool red = draw == 1.0f;
                QTRY_VERIFY_WITH_TIMEOUT((readItem(bar, Form1->ui->About1).red > 0) == red, kWait);
                const ItemPixels w = readItem(bar, Form1->ui->About1);
                QVERIFY(w.yellow > w.red + w.dark);
                QCOMPARE(w.dark > 0, !red);
                QCOMPARE(w.grey, 0);
            }
        }
    }

    // The first ">" click and every later one end the slide with the news
    // window's frame beside the main window's, tops level.
    void newsWindowSlidesBesideTheMainWindow()
    {
        CHECKED(startMainWindow());
        makeNewsWindow(0);
        // The frame extents are asked for before the map, so they come
        // before the window stands in its frame: wait for that too.
        const QRect main(149, 84, 243, 263);
        QTRY_COMPARE_WITH_TIMEOUT(describe(outerOnScreen(Form1)), describe(main), kWait);
        const QPoint end = slideEnd(main);
        QCOMPARE(end, QPoint(395, 84)); // at the designed place
        QMenuBar *bar = Form1->ui->MainMenu1;
        FrameRecorder frames;
        QVERIFY(frames.ok());
        for (int show = 1; show <= 4; ++show) {
            const QString when = u"show %1"_s.arg(show);
            frames.forget();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(Form1->ui->N1).center());
            QVERIFY(Form2->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(!frameExtents(Form2).isNull(), kWait);
            QTRY_COMPARE_WITH_TIMEOUT(outerOnScreen(Form2).topLeft(), end, kWait);
            QTRY_COMPARE_WITH_TIMEOUT(Form2->frameGeometry().topLeft(), end, kWait);
            // First at the designed place, later where the close left it.
            const QPoint mapped = show == 1 ? QPoint(253, 86) : QPoint(252, 85);
            CHECKED(expectSlide(frames.shownChanges(frames.frameOf(Form2->winId())), mapped, main));
            QVERIFY2(Form2->close(), qPrintable(when));
            QTRY_VERIFY_WITH_TIMEOUT(!Form2->isVisible(), kWait);
        }
    }

    // At start-up the news window, drawn to open by itself, slides out while
    // the main window is still hidden; both end where they belong.
    void newsWindowOpenedAtStartUp()
    {
        FrameRecorder frames;
        QVERIFY(frames.ok());
        new TForm1;
        makeNewsWindow(1);
        Form1->show();
        QTRY_VERIFY_WITH_TIMEOUT(!frameExtents(Form1).isNull(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!frameExtents(Form2).isNull(), kWait);
        const QRect main(149, 84, 243, 263);
        QTRY_COMPARE_WITH_TIMEOUT(describe(outerOnScreen(Form1)), describe(main), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(outerOnScreen(Form2).topLeft(), QPoint(395, 84), kWait);
        CHECKED(expectSlide(frames.shownChanges(frames.frameOf(Form2->winId())), QPoint(253, 86), main));
        CHECKED(expectOnlyAt(frames.shownChanges(frames.frameOf(Form1->winId())), main));
    }

    // The start-up download begun for the server's address, and the main
    // window created with it; during its creation, while the window waits
    // for the download, duringWait runs from the event loop.
    static void startWithDownload(const testsupport::LoopbackServer &bank, const std::function<void()> &duringWait)
    {
        auto download = std::make_unique<rates::EarlyDownload>(bank.url("/stats/eurofxref/eurofxref-daily.xml"),
                                                               rates::ratesFilePath(), rates::httpPort,
                                                               &rates::downloadBesideExecutable);
        QTimer::singleShot(0, qApp, duringWait);
        const testsupport::ScopedOverride blackText(scriptedDraws(), {0});
        new TForm1(std::move(download));
    }

    // A bank that takes the request and never answers: half a second after
    // the start a window says where the rates come from, on the screen and
    // framed, with the keyboard on Cancel. Escape typed at the screen, or
    // Return or Enter on the focused Cancel, ends the download itself (the
    // bank sees the connection closed), then "Not possible to download",
    // then the main window with an empty rate.
    void silentBankShowsTheDownloadWindowAndAKeyEndsIt_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("Escape") << u"Escape"_s;
        QTest::newRow("Return") << u"Return"_s;
        QTest::newRow("Enter") << u"KP_Enter"_s;
    }
    void silentBankShowsTheDownloadWindowAndAKeyEndsIt()
    {
        QFETCH(QString, key);
        std::atomic<bool> closedByClient{false};
        testsupport::LoopbackServer bank([&closedByClient](testsupport::LoopbackServer::Connection &c) {
            if (c.readRequest().empty())
                return;
            c.readUntilClosed(60s);
            closedByClient = !c.stopping();
        });
        struct Box {
            QString text;
            bool mainVisible;
            bool downloadVisible;
        };
        std::vector<Box> boxes;
        const testsupport::ScopedOverride recordBoxes(messageBoxHook(), MessageBoxHook([&](const BoxRequest &r) {
            const ProgressWindow *window = downloadWindow();
            boxes.push_back({r.text, Form1 && Form1->isVisible(), window && window->isVisible()});
        }));
        const FirstPaint painted(std::chrono::steady_clock::now());

        bool escapeSent = false;
        CHECKED(startWithDownload(bank, [&] {
            // Whatever fails here, the wait ends.
            const auto end = qScopeGuard([&] {
                if (!escapeSent)
                    if (ProgressWindow *w = downloadWindow())
                        w->reject();
            });
            QTRY_VERIFY_WITH_TIMEOUT(downloadWindow() && painted.afterMs() >= 0, kWait);
            ProgressWindow *window = downloadWindow();
            QCOMPARE(window->windowTitle(), u"Quorvel"_s);
            QCOMPARE(window->textLabel()->text(), u"Downloading today's exchange rates from 127.0.0.1..."_s);
            QCOMPARE(window->textLabel()->textFormat(), Qt::PlainText);
            QCOMPARE(window->bytesLabel()->text(), u"0 bytes received"_s);
            QCOMPARE(window->bar()->maximum(), 0); // busy: no length known
            QTRY_VERIFY_WITH_TIMEOUT(viewable(window) && !frameExtents(window).isNull(), kWait);
            QTRY_COMPARE_WITH_TIMEOUT(focusedWindow(), windowId(window), kWait);
            QCOMPARE(QApplication::focusWidget(), window->cancelButton());
            QVERIFY(!Form1->isVisible());
            QCOMPARE(runX11Tool(u"xdotool"_s, {u"key"_s, key}), QString());
            escapeSent = true;
        }));
        QVERIFY(escapeSent);
        QVERIFY2(painted.afterMs() >= 500 && painted.afterMs() < 1000,
                 qPrintable(u"first painted %1 ms after the start"_s.arg(painted.afterMs())));
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, u"Not possible to download"_s);
        QVERIFY(!boxes[0].mainVisible);
        QVERIFY(!boxes[0].downloadVisible);
        QCOMPARE(Form1->ui->Label3->text(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(closedByClient.load(), kWait);
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1, kWait));
        QVERIFY(!downloadWindow() || !downloadWindow()->isVisible());
    }

    // A bank that drips a body of known length: the window shows a real bar
    // and the bytes so far, and once the body is in the main window shows
    // its rate and no box.
    void drippingBankShowsHowFarItHasCome()
    {
        const std::string body =
            "<Cube currency='USD' rate='1.0865'/>\n" + std::string(163, ' '); // 200 bytes
        testsupport::LoopbackServer bank([&body](testsupport::LoopbackServer::Connection &c) {
            if (c.readRequest().empty())
                return;
            c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
            c.sendSlowly(body, 20, 250ms);
            c.readUntilClosed(5s);
        });
        std::vector<QString> boxes;
        const testsupport::ScopedOverride recordBoxes(
            messageBoxHook(), MessageBoxHook([&](const BoxRequest &r) { boxes.push_back(r.text); }));

        bool sawPart = false;
        CHECKED(startWithDownload(bank, [&] {
            QTRY_VERIFY_WITH_TIMEOUT(downloadWindow() && downloadWindow()->isVisible(), kWait);
            const ProgressWindow *window = downloadWindow();
            QTRY_VERIFY_WITH_TIMEOUT(window->bar()->maximum() > 0 && window->bar()->value() > 0, kWait);
            QVERIFY2(window->bar()->value() < window->bar()->maximum(), "the whole body came at once");
            QVERIFY2(window->bytesLabel()->text().endsWith(u" of 200 bytes received"_s),
                     qPrintable(window->bytesLabel()->text()));
            sawPart = true;
        }));
        QVERIFY(sawPart);
        QCOMPARE(boxes, std::vector<QString>{});
        const QString mark(QChar::fromLatin1(decimalMark()));
        QCOMPARE(Form1->ui->Label3->text(), u"1"_s + mark + u"0865"_s);
        QVERIFY(!downloadWindow() || !downloadWindow()->isVisible());
    }

    // The dropped-down currency list shows 8 rows, not all 34.
    void currencyListDropsDownEightRows()
    {
        CHECKED(startMainWindow());
        QComboBox *list = Form1->ui->ComboBox1;
        QCOMPARE(list->count(), 34);
        list->showPopup();
        QWidget *popup = list->view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(popup, kWait));
        const QRect onScreen = clientOnScreen(popup);
        const int rows = 8 * 16;
        QVERIFY2(onScreen.height() >= rows && onScreen.height() < rows + 16, qPrintable(describe(onScreen)));
        QAbstractItemView *view = list->view();
        QCOMPARE(view->viewport()->height(), rows);
        QCOMPARE(view->indexAt(QPoint(4, 1)).row(), 0);
        QCOMPARE(view->indexAt(QPoint(4, rows - 1)).row(), 7);
        list->hidePopup();
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TestDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop.moc"
