// The windows as assistive technology and large fonts meet them, under a
// window manager (with-openbox.sh) on a private session bus with the
// accessibility bus (with-atspi.sh): the accessible tree is read over AT-SPI
// by another process, what the Orca screen reader says is read from its
// debug log, and the windows' sizes from the X server.

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/addresses.h"
#include "kit/application.h"
#include "kit/messagebox.h"
#include "kit/numberrules.h"
#include "kit/progresswindow.h"
#include "kit/randomdraw.h"
#include "kit/webview/webview.h"
#include "base/paths.h"
#include "rates/ratesplace.h"
#include "shell/browseurl.h"
#include "tests/support/blankwebview.h"
#include "tests/support/checked.h"
#include "tests/support/quietwindows.h"
#include "tests/support/contrast.h"
#include "tests/support/ratesfiles.h"
#include "tests/support/scopedoverride.h"
#include "tests/support/watchdog.h"
#include "ui_Unit1.h"
#include "ui_Unit2.h"

#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenuBar>
#include <QAbstractItemView>
#include <QProcess>
#include <QSaveFile>
#include <QAbstractButton>
#include <QApplication>
#include <QScopeGuard>
#include <QTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;
using testsupport::contrast;

namespace {

constexpr int kWait = 20000; // ms; a loaded machine's screen reader is slow

const QByteArray kFeed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<gesmes:Envelope>\n"
                         "\t<Cube>\n"
                         "\t\t<Cube time='2026-12-15'>\n"
                         "\t\t\t<Cube currency='USD' rate='1.0865'/>\n"
                         "\t\t\t<Cube currency='JPY' rate='161.58'/>\n"
                         "\t\t</Cube>\n"
                         "\t</Cube>\n"
                         "</gesmes:Envelope>\n";

QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// A program that runs while the event loop goes on: the program under test
// answers the accessibility bus from its event loop, so a blocking wait for a
// tool that asks it would wait for ever.
struct Finished {
    bool done = false;
    int code = -1;
    QByteArray out, err;
};

void runWithEventLoop(const QString &program, const QStringList &arguments, Finished &result)
{
    QProcess p;
    p.start(program, arguments);
    QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, kWait);
    result.done = true;
    result.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    result.out = p.readAllStandardOutput();
    result.err = p.readAllStandardError();
}

QMargins frameExtents(const QWidget *w)
{
    const QString out = runTool(u"xprop"_s, {u"-id"_s, QString::number(w->winId()), u"_NET_FRAME_EXTENTS"_s});
    static const QRegularExpression numbers(uR"(=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))"_s);
    const QRegularExpressionMatch m = numbers.match(out);
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt()};
}

// The window's client area as the X server has it.
QRect clientOnScreen(const QWidget *w)
{
    const QString out = runTool(u"xwininfo"_s, {u"-id"_s, QString::number(w->winId())});
    const auto field = [&out](const QString &name) {
        const QRegularExpression re(name + uR"(:\s*(-?\d+))"_s);
        const QRegularExpressionMatch m = re.match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -100000;
    };
    return {field(u"Absolute upper-left X"_s), field(u"Absolute upper-left Y"_s), field(u"Width"_s),
            field(u"Height"_s)};
}

// Sends keys as the user types them, to the window that has the focus.
bool xdotool(const QStringList &arguments)
{
    QProcess p;
    p.start(u"xdotool"_s, arguments);
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The client size in the widgets' own pixels: where Qt scales, the X server
// counts device pixels.
QSize clientSizeInWidgetPixels(const QWidget *w)
{
    const QSize device = clientOnScreen(w).size();
    const qreal dpr = w->devicePixelRatioF();
    return {static_cast<int>(std::lround(device.width() / dpr)), static_cast<int>(std::lround(device.height() / dpr))};
}

QString describe(const QRect &r)
{
    return u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Every shown control of the window, named, with its place in the client
// area; the menu bar's items too.
QList<std::pair<QString, QRect>> shownControls(QWidget *window)
{
    QList<std::pair<QString, QRect>> controls;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->isWindow() || !w->isVisibleTo(window) || w->objectName().isEmpty() ||
            w->objectName().startsWith(u"qt_"_s))
            continue;
        controls.append({w->objectName(), QRect(w->mapTo(window, QPoint(0, 0)), w->size())});
    }
    if (auto *bar = window->findChild<QMenuBar *>()) {
        for (QAction *a : bar->actions()) {
            const QRect r = bar->actionGeometry(a);
            controls.append({u"menu item "_s + a->objectName(),
                             r.isValid() ? QRect(bar->mapTo(window, r.topLeft()), r.size()) : QRect()});
        }
    }
    return controls;
}

// Depth-first over the JSON tree that atspi-tree.py prints.
void forEachNode(const QJsonObject &node, const std::function<void(const QJsonObject &)> &visit)
{
    visit(node);
    for (const QJsonValue &child : node[u"children"_s].toArray())
        forEachNode(child.toObject(), visit);
}

QJsonObject findNode(const QJsonObject &root, const QString &role, const QString &name)
{
    QJsonObject found;
    forEachNode(root, [&](const QJsonObject &n) {
        if (found.isEmpty() && n[u"role"_s].toString() == role && n[u"name"_s].toString() == name)
            found = n;
    });
    return found;
}

QStringList relationTargets(const QJsonObject &node, const QString &type)
{
    QStringList targets;
    for (const QJsonValue &r : node[u"relations"_s].toArray())
        if (r[u"type"_s].toString() == type)
            for (const QJsonValue &t : r[u"targets"_s].toArray())
                targets.append(t.toString());
    return targets;
}

// The screen's pixels in a rectangle of the screen.
QImage screenArea(const QRect &r)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

QRect onScreen(const QWidget *w, const QRect &local)
{
    return {w->mapToGlobal(local.topLeft()), local.size()};
}

// Where the image now differs from before by at least 3:1: the pixels, and
// the lowest contrast among them.
struct Mark {
    int pixels = 0;
    double lowest = 21;
};

Mark markBetween(const QImage &before, const QImage &now)
{
    Mark m;
    for (int y = 0; y < std::min(before.height(), now.height()); ++y)
        for (int x = 0; x < std::min(before.width(), now.width()); ++x) {
            const double c = contrast(before.pixelColor(x, y), now.pixelColor(x, y));
            if (c >= 3.0) {
                ++m.pixels;
                m.lowest = std::min(m.lowest, c);
            }
        }
    return m;
}

QString ratesPath()
{
    return QString::fromStdString(rates::ratesFilePath());
}

// The Orca screen reader, run for a test on the test's bus with a home of
// its own, and what it says, read from its debug log.
class OrcaLog
{
public:
    OrcaLog()
    {
        m_home.setAutoRemove(qEnvironmentVariableIsEmpty("QUORVEL_TEST_KEEP_ORCA_LOG"));
    }
    ~OrcaLog()
    {
        if (m_orca.state() == QProcess::NotRunning)
            return;
        m_orca.terminate();
        if (!m_orca.waitForFinished(5000)) {
            m_orca.kill();
            m_orca.waitForFinished(5000);
        }
    }
    OrcaLog(const OrcaLog &) = delete;
    OrcaLog &operator=(const OrcaLog &) = delete;

    // Started, and up: it has said that it is on.
    void start()
    {
        QVERIFY(m_home.isValid());
        if (!m_home.autoRemove())
            qInfo("Orca's log: %s", qPrintable(logPath()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, m_home.path());
        env.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
        env.insert(u"XDG_CACHE_HOME"_s, m_home.filePath(u"cache"_s));
        m_orca.setProcessEnvironment(env);
        // What Orca says of a start it gives up, it prints on its standard output.
        m_orca.setProcessChannelMode(QProcess::ForwardedChannels);
        m_orca.start(u"/usr/bin/python3"_s, {QStringLiteral(QUORVEL_TEST_SESSION_DIR "/orca-logged.py"), u"-u"_s,
                                             m_home.filePath(u"prefs"_s), u"--debug-file"_s, logPath()});
        QVERIFY2(m_orca.waitForStarted(kWait), "Orca (package orca) does not start");
        QTRY_VERIFY2_WITH_TIMEOUT(said(u"Screen reader on."_s) || m_orca.state() == QProcess::NotRunning,
                                  "Orca does not come up", kWait);
        QVERIFY2(m_orca.state() == QProcess::Running, "Orca ended at its start");
    }

    // Every utterance so far, in order; the log only grows.
    QStringList utterances() const
    {
        QFile log(logPath());
        QStringList out;
        // The text in quotes, then maybe the voice's settings.
        static const QRegularExpression speech(uR"(SPEECH OUTPUT: '(.*?)'(?:\{.*\})?\s*$)"_s);
        if (log.open(QIODevice::ReadOnly))
            for (const QByteArray &line : log.readAll().split('\n'))
                if (const QRegularExpressionMatch m = speech.match(QString::fromUtf8(line)); m.hasMatch())
                    out.append(m.captured(1));
        return out;
    }
    bool said(const QString &text) const { return utterances().contains(text); }
    // For a failure's message: all that Orca said.
    QString allSaid() const { return utterances().join(u'\n'); }

private:
    QString logPath() const { return m_home.filePath(u"orca.log"_s); }

    QTemporaryDir m_home;
    QProcess m_orca;
};

} // namespace

class TestAccess : public QObject
{
    Q_OBJECT
private:
    // The page view without an engine: these tests look at the window.
    const testsupport::QuietWindows quiet{u"127.0.0.1:1"_s};

    // The main window, shown, framed and active, with the rates file in
    // place for the choices; the news window made, hidden.
    static void startWindows()
    {
        {
            const testsupport::ScopedOverride drawn(scriptedDraws(), {0, 0});
            new TForm1;
            new TForm2;
        }
        // Whole or not at all: another copy of this test may read it now.
        QSaveFile feed(ratesPath());
        QVERIFY(feed.open(QIODevice::WriteOnly) && feed.write(kFeed) == kFeed.size() && feed.commit());
        Form1->show();
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1, kWait));
        QTRY_VERIFY_WITH_TIMEOUT(!frameExtents(Form1).isNull(), kWait);
    }

    // The news window slid out from the menu, framed.
    static void openNews()
    {
        Form1->N1->action()->trigger();
        QVERIFY(Form2->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!frameExtents(Form2).isNull(), kWait);
    }

    // Every shown control of the window lies inside its client area as the
    // X server has it.
    static void expectInside(QWidget *window, const char *when)
    {
        QTRY_COMPARE_WITH_TIMEOUT(clientSizeInWidgetPixels(window), window->size(), kWait);
        const QRect client(QPoint(0, 0), clientSizeInWidgetPixels(window));
        for (const auto &[name, rect] : shownControls(window)) {
            const QString what = u"%1: %2 at %3 outside the client area %4"_s.arg(QString::fromLatin1(when), name,
                                                                                  describe(rect), describe(client));
            QVERIFY2(rect.isValid() && client.contains(rect), qPrintable(what));
        }
    }

private Q_SLOTS:
    void cleanup()
    {
        delete Form2;
        Form2 = nullptr;
        delete Form1;
        Form1 = nullptr;
    }

    // Read over AT-SPI by another process: the third menu item says "News",
    // the news window is a frame whose address box and page area have
    // names, every control has a name, and each conversion button says which
    // box it fills.
    void accessibleTree()
    {
        CHECKED(startWindows());
        CHECKED(openNews());
        Form2->magnus(); // the navigation bar shown
        Finished tree;
        CHECKED(runWithEventLoop(u"/usr/bin/python3"_s,
                                 {QStringLiteral(QUORVEL_TEST_SESSION_DIR "/atspi-tree.py"), u"Quorvel"_s}, tree));
        QVERIFY2(tree.code == 0, tree.err.constData());
        const QJsonArray apps = QJsonDocument::fromJson(tree.out).array();
        QVERIFY2(apps.size() == 1, "the program is not on the accessibility bus");
        const QJsonObject app = apps.first().toObject();

        const QJsonObject main = findNode(app, u"frame"_s, u"Vantrelo"_s);
        QVERIFY(!main.isEmpty());
        const QJsonObject bar = findNode(main, u"menu bar"_s, {});
        QStringList items;
        for (const QJsonValue &item : bar[u"children"_s].toArray())
            items.append(item[u"name"_s].toString());
        QCOMPARE(items, QStringList({u"Website"_s, u"Reference"_s, u"News"_s}));

        const QJsonObject news = findNode(app, u"frame"_s, u"News"_s);
        QVERIFY2(!news.isEmpty(), "the news window is no frame named News");
        QVERIFY(!findNode(news, u"text"_s, u"Address"_s).isEmpty());
        QVERIFY(!findNode(news, u"filler"_s, u"Page"_s).isEmpty());

        for (const QJsonObject &window : {main, news}) {
            forEachNode(window, [&](const QJsonObject &n) {
                static const QStringList controls{u"push button"_s, u"text"_s, u"combo box"_s, u"menu item"_s};
                const QString role = n[u"role"_s].toString();
                if (controls.contains(role) && n[u"name"_s].toString().trimmed().isEmpty())
                    QTest::qFail(qPrintable(u"a nameless "_s + role), __FILE__, __LINE__);
            });
            if (QTest::currentTestFailed())
                return;
        }

        QCOMPARE(relationTargets(findNode(main, u"push button"_s, u"From euro"_s), u"controller for"_s),
                 QStringList{u"USD"_s});
        QCOMPARE(relationTargets(findNode(main, u"push button"_s, u"To euro"_s), u"controller for"_s),
                 QStringList{u"Euro"_s});
    }

    // Each amount box read over AT-SPI by another process as a screen reader
    // reads it: at every offset, the end's included, every look-up answers
    // with a piece of the text that holds the offset, the caret and the
    // whole text are right, and afterwards the program still answers and
    // does not spin. Qt's own interface loops for ever on the word at the
    // end of "12 34", and answers at the end with nothing.
    void editBoxesReadAtEveryOffset_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        // Per offset 0 to the end: the start of the word piece there.
        QTest::addColumn<QList<int>>("wordStarts");
        QTest::newRow("words") << u"Euro"_s << u"12 34"_s << QList<int>{0, 0, 0, 3, 3, 3};
        QTest::newRow("empty") << u"USD"_s << QString() << QList<int>{0};
        QTest::newRow("one word") << u"Euro"_s << u"12530"_s << QList<int>{0, 0, 0, 0, 0, 0};
        QTest::newRow("blanks first") << u"Euro"_s << u"  5,5 "_s << QList<int>{0, 0, 2, 2, 2, 2, 2};
    }
    void editBoxesReadAtEveryOffset()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QList<int>, wordStarts);
        CHECKED(startWindows());
        QLineEdit *edit = box == u"Euro"_s ? Form1->ui->Edit1 : Form1->ui->Edit2;
        edit->setText(text);
        edit->setFocus();
        edit->home(false);
        const int length = static_cast<int>(text.size());
        QCOMPARE(wordStarts.size(), length + 1);

        Finished read;
        {
            const testsupport::Watchdog watchdog("the look-ups over AT-SPI", std::chrono::milliseconds(kWait * 3));
            CHECKED(runWithEventLoop(u"/usr/bin/python3"_s,
                                     {QStringLiteral(QUORVEL_TEST_SESSION_DIR "/atspi-text.py"), u"Quorvel"_s, box},
                                     read));
        }
        QVERIFY2(read.code == 0, read.err.constData());
        const QJsonObject answers = QJsonDocument::fromJson(read.out).object();
        QVERIFY2(!answers.contains(u"error"_s), read.out.constData());
        QCOMPARE(answers[u"count"_s].toInt(), length);
        QCOMPARE(answers[u"caret"_s].toInt(), 0);
        QCOMPARE(answers[u"text"_s].toString(), text);

        // Piece [text, start, end] as the answer has it.
        const auto piece = [](const QString &t, int start, int end) { return QJsonArray{t, start, end}; };
        const auto cut = [&](int start, int end) { return piece(text.mid(start, end - start), start, end); };
        const QJsonArray none = piece({}, 0, 0);
        const QJsonArray atEnd = piece({}, length, length);
        // The word pieces: from each start to the next, the last to the end.
        QList<int> starts;
        for (int s : wordStarts)
            if (starts.isEmpty() || starts.last() != s)
                starts.append(s);
        starts.append(length);
        QStringList faults;
        for (const QJsonValue &v : answers[u"lookups"_s].toArray()) {
            const QJsonObject entry = v.toObject();
            const int asked = entry[u"offset"_s].toInt();
            const int offset = asked == -1 ? length : asked;
            const auto expect = [&](const QString &what, const QJsonValue &got, const QJsonArray &want) {
                if (got != want)
                    faults.append(u"offset %1, %2: %3 instead of %4"_s.arg(asked).arg(
                        what, QString::fromUtf8(QJsonDocument(QJsonArray{got}).toJson(QJsonDocument::Compact)),
                        QString::fromUtf8(QJsonDocument(QJsonArray{want}).toJson(QJsonDocument::Compact))));
            };
            // Every boundary: an answer, and a piece of the text that holds
            // the offset.
            for (auto it = entry.begin(); it != entry.end(); ++it) {
                if (!it.value().isObject() || it.key() == u"attribute run"_s)
                    continue;
                const QJsonObject sides = it.value().toObject();
                for (const QString &side : {u"before"_s, u"at"_s, u"after"_s}) {
                    const QJsonArray got = sides[side].toArray();
                    const int start = got.at(1).toInt(-9), end = got.at(2).toInt(-9);
                    const bool whole = got.size() == 3 && 0 <= start && start <= end && end <= length &&
                                       got.at(0).toString() == text.mid(start, end - start);
                    const bool placed = side == u"at"_s    ? start <= offset && offset <= end
                                        : side == u"before"_s ? end <= offset
                                                               : start >= offset;
                    if (!whole || !placed)
                        expect(it.key() + u' ' + side, sides[side], cut(std::max(start, 0), std::max(end, 0)));
                }
            }
            const QJsonObject line = entry[u"line start"_s].toObject();
            expect(u"line at"_s, line[u"at"_s], cut(0, length));
            expect(u"line before"_s, line[u"before"_s], none);
            expect(u"line after"_s, line[u"after"_s], atEnd);
            const QJsonObject chars = entry[u"char"_s].toObject();
            expect(u"char at"_s, chars[u"at"_s], offset < length ? cut(offset, offset + 1) : atEnd);
            expect(u"char before"_s, chars[u"before"_s], offset > 0 ? cut(offset - 1, offset) : none);
            expect(u"char after"_s, chars[u"after"_s], offset + 1 < length ? cut(offset + 1, offset + 2) : atEnd);
            const QJsonObject words = entry[u"word start"_s].toObject();
            if (length > 0) {
                const int at = static_cast<int>(starts.indexOf(wordStarts.at(offset)));
                expect(u"word at"_s, words[u"at"_s], cut(starts.at(at), starts.at(at + 1)));
                expect(u"word before"_s, words[u"before"_s], at > 0 ? cut(starts.at(at - 1), starts.at(at)) : none);
                expect(u"word after"_s, words[u"after"_s],
                       at + 2 < starts.size() ? cut(starts.at(at + 1), starts.at(at + 2)) : atEnd);
            } else {
                for (const QString &side : {u"before"_s, u"at"_s, u"after"_s})
                    expect(u"word "_s + side, words[side], none);
            }
            expect(u"attribute run"_s, entry[u"attribute run"_s], QJsonArray{0, length});
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));

        // Still answering, and idle: a second reader gets the text, and an
        // idle second takes the program next to no processor time.
        CHECKED(runWithEventLoop(u"/usr/bin/python3"_s,
                                 {QStringLiteral(QUORVEL_TEST_SESSION_DIR "/atspi-text.py"), u"Quorvel"_s, box}, read));
        QCOMPARE(QJsonDocument::fromJson(read.out).object()[u"text"_s].toString(), text);
        const auto processorTime = [] {
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1.0 +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        };
        const double before = processorTime();
        QTest::qWait(1000);
        const double spent = processorTime() - before;
        QVERIFY2(spent < 0.5, qPrintable(u"%1 s of processor time in an idle second"_s.arg(spent)));
    }

    // Dropped down, the list of 34 currencies shows 8 of its rows, and a
    // scroll bar says there are more: over AT-SPI the rows shown end short
    // of the list's right edge, and on the screen a scroll bar with its
    // handle at the top stands in that strip.
    void droppedDownListShowsItsScrollBar()
    {
        CHECKED(startWindows());
        QComboBox *combo = Form1->ui->ComboBox1;
        combo->setFocus(Qt::TabFocusReason);
        QVERIFY(xdotool({u"key"_s, u"alt+Down"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(combo->view()->isVisible(), kWait);

        Finished tree;
        CHECKED(runWithEventLoop(u"/usr/bin/python3"_s,
                                 {QStringLiteral(QUORVEL_TEST_SESSION_DIR "/atspi-tree.py"), u"Quorvel"_s}, tree));
        QVERIFY2(tree.code == 0, tree.err.constData());
        const QJsonArray apps = QJsonDocument::fromJson(tree.out).array();
        QVERIFY2(apps.size() == 1, "the program is not on the accessibility bus");
        const QJsonObject box = findNode(apps.first().toObject(), u"combo box"_s, u"US dollar "_s);
        QVERIFY(!box.isEmpty());
        const QJsonObject list = box[u"children"_s].toArray().first().toObject();
        QCOMPARE(list[u"role"_s].toString(), u"list"_s);
        const auto rect = [](const QJsonObject &n) {
            const QJsonArray e = n[u"extents"_s].toArray();
            return QRect(e[0].toInt(), e[1].toInt(), e[2].toInt(), e[3].toInt());
        };
        const QRect listRect = rect(list);
        QVERIFY2(list[u"states"_s].toArray().contains(u"showing"_s), qPrintable(describe(listRect)));
        const QJsonArray rows = list[u"children"_s].toArray();
        QCOMPARE(rows.size(), 34);
        QRect shown;
        int shownRows = 0;
        for (const QJsonValue &row : rows) {
            if (!row[u"states"_s].toArray().contains(u"showing"_s))
                continue;
            ++shownRows;
            shown |= rect(row.toObject());
        }
        QCOMPARE(shownRows, 8);
        QCOMPARE(shown.left(), listRect.left());
        // Room for a scroll bar right of the rows.
        const int strip = listRect.right() - shown.right();
        QVERIFY2(strip >= 8, qPrintable(u"rows %1 in the list %2"_s.arg(describe(shown), describe(listRect))));

        // A scroll bar in that strip: its handle, at the top, stands out of
        // its groove.
        const QImage bar = screenArea(QRect(shown.right() + 1, listRect.top(), strip, listRect.height()));
        const auto middle = [&](int y) { return bar.pixelColor(bar.width() / 2, y); };
        double most = 1;
        for (int y = 0; y < bar.height(); ++y)
            most = std::max(most, contrast(middle(y), middle(bar.height() - 1)));
        QVERIFY2(most >= 1.2, qPrintable(u"the strip right of the rows is all %1"_s.arg(middle(0).name())));
        QVERIFY(xdotool({u"key"_s, u"Escape"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(!combo->view()->isVisible(), kWait);
    }

    // Orca, the screen reader, says the new rate when a currency is chosen
    // with the keyboard in the closed list, and the result of a conversion,
    // while the focus stays on the list and on the button.
    void orcaSaysRateAndResult()
    {
        OrcaLog orca;
        CHECKED(orca.start());
        const auto said = [&orca](const QString &text) { return orca.said(text); };
        const auto allSaid = [&orca] { return orca.allSaid(); };
        CHECKED(startWindows());
        const QString mark(QChar::fromLatin1(decimalMark()));
        QComboBox *list = Form1->ui->ComboBox1;
        list->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(said(u"US dollar  combo box."_s), kWait);
        QVERIFY(xdotool({u"key"_s, u"Down"_s}));
        const QString rate = u"1 EUR = 161"_s + mark + u"58 JPY"_s;
        QTRY_VERIFY2_WITH_TIMEOUT(said(rate), qPrintable(u"not said: "_s + rate + u"; said:\n"_s + allSaid()), kWait);
        QVERIFY(list->hasFocus());

        Form1->ui->Edit1->setText(u"100"_s);
        Form1->ui->JvXPButton1->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(said(u"From euro push button."_s), kWait);
        QVERIFY(xdotool({u"key"_s, u"space"_s}));
        const QString result = u"16158 JPY"_s;
        QTRY_VERIFY2_WITH_TIMEOUT(said(result), qPrintable(u"not said: "_s + result + u"; said:\n"_s + allSaid()),
                                  kWait);
        QCOMPARE(Form1->ui->Edit2->text(), u"16158"_s);
        QVERIFY(Form1->ui->JvXPButton1->hasFocus());
    }

    // Orca says what happened, once, and nothing when nothing happened:
    // entering a box it says the box's whole text, also the empty box's; a
    // conversion's result is said once and not again when the user comes
    // back to its button; a click that converts nothing says no result; a
    // currency chosen from the open list has its rate said once.
    void orcaSaysOnlyWhatHappened()
    {
        OrcaLog orca;
        CHECKED(orca.start());
        CHECKED(startWindows());
        const QString mark(QChar::fromLatin1(decimalMark()));
        // Waits until Orca has said text, an utterance of its own, since the
        // utterance numbered from; from then counts from the one after it.
        qsizetype from = 0;
        const auto saysNext = [&](const QString &text) {
            QTRY_VERIFY2_WITH_TIMEOUT(orca.utterances().indexOf(text, from) >= 0,
                                      qPrintable(u"not said: "_s + text + u"; said:\n"_s + orca.allSaid()), kWait);
            from = orca.utterances().indexOf(text, from) + 1;
        };
        // What Orca has said since the utterance numbered since, and up to
        // the one before from.
        const auto saidBetween = [&](qsizetype since) { return orca.utterances().mid(since, from - 1 - since); };
        qsizetype since = 0;
        QLineEdit *euro = Form1->ui->Edit1;
        QLineEdit *other = Form1->ui->Edit2;
        euro->setText(u"12530"_s);
        other->setFocus(Qt::TabFocusReason);
        CHECKED(saysNext(u"USD text."_s));
        QVERIFY(xdotool({u"key"_s, u"shift+Tab"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(euro->hasFocus(), kWait);
        CHECKED(saysNext(u"Euro text."_s));
        CHECKED(saysNext(u"12530 selected."_s));
        // The first Tab into the empty box.
        QVERIFY(xdotool({u"key"_s, u"Tab"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(other->hasFocus(), kWait);
        CHECKED(saysNext(u"USD text."_s));

        // A currency chosen from the open list with Return.
        QComboBox *list = Form1->ui->ComboBox1;
        list->setFocus(Qt::TabFocusReason);
        CHECKED(saysNext(u"US dollar  combo box."_s));
        since = from;
        QVERIFY(xdotool({u"key"_s, u"alt+Down"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(list->view()->isVisible(), kWait);
        QVERIFY(xdotool({u"key"_s, u"Down"_s}));
        // The keys go by the screen reader, which may hand on one while it
        // still holds the one before.
        QTRY_COMPARE_WITH_TIMEOUT(list->view()->currentIndex().row(), 1, kWait);
        QVERIFY(xdotool({u"key"_s, u"Return"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(!list->view()->isVisible(), kWait);
        const QString rate = u"1 EUR = 161"_s + mark + u"58 JPY"_s;
        CHECKED(saysNext(rate));
        QVERIFY(xdotool({u"key"_s, u"shift+Tab"_s}));
        CHECKED(saysNext(u"JPY text."_s));
        QCOMPARE(saidBetween(since).count(rate), 1);

        // A conversion: its result once, and not again on coming back.
        QPushButton *fromEuro = Form1->ui->JvXPButton1;
        fromEuro->setFocus(Qt::TabFocusReason);
        CHECKED(saysNext(u"From euro push button."_s));
        QVERIFY(xdotool({u"key"_s, u"space"_s}));
        const QString result = u"2024597"_s + mark + u"4 JPY"_s;
        CHECKED(saysNext(result));
        QCOMPARE(Form1->ui->Edit2->text(), u"2024597"_s + mark + u"4"_s);
        since = from;
        QVERIFY(xdotool({u"key"_s, u"Tab"_s}));
        CHECKED(saysNext(u"To euro push button."_s));
        QVERIFY(xdotool({u"key"_s, u"shift+Tab"_s}));
        CHECKED(saysNext(u"From euro push button."_s));
        QVERIFY(xdotool({u"key"_s, u"Tab"_s}));
        CHECKED(saysNext(u"To euro push button."_s));
        QVERIFY2(!saidBetween(since).contains(result), qPrintable(saidBetween(since).join(u'\n')));

        // "To euro" with the box it reads empty converts nothing, and says
        // nothing of the other box.
        other->clear();
        since = from;
        QVERIFY(xdotool({u"key"_s, u"space"_s}));
        QVERIFY(xdotool({u"key"_s, u"shift+Tab"_s}));
        CHECKED(saysNext(u"From euro push button."_s));
        QCOMPARE(euro->text(), u"12530"_s);
        QVERIFY2(saidBetween(since).filter(u"Euro"_s).isEmpty(), qPrintable(saidBetween(since).join(u'\n')));


        // Nothing left behind: over AT-SPI, no control of the window carries
        // a description, 3 s after the last conversion.
        QTest::qWait(3000);
        Finished tree;
        CHECKED(runWithEventLoop(u"/usr/bin/python3"_s,
                                 {QStringLiteral(QUORVEL_TEST_SESSION_DIR "/atspi-tree.py"), u"Quorvel"_s}, tree));
        QVERIFY2(tree.code == 0, tree.err.constData());
        const QJsonArray apps = QJsonDocument::fromJson(tree.out).array();
        QVERIFY(apps.size() == 1);
        QStringList described;
        forEachNode(findNode(apps.first().toObject(), u"frame"_s, u"Vantrelo"_s), [&](const QJsonObject &n) {
            if (!n[u"description"_s].toString().isEmpty())
                described.append(n[u"name"_s].toString() + u": "_s + n[u"description"_s].toString());
        });
        QVERIFY2(described.isEmpty(), qPrintable(described.join(u'\n')));
    }

    // Where the keyboard is shows on the screen with at least 3:1 against
    // what was there before: a frame all round each control that takes the
    // focus, and round the menu bar's current item in the bar's keyboard
    // mode, on the menu colour and on the yellow of "Website".
    void focusMarksStandOut()
    {
        CHECKED(startWindows());
        QWidget *noFocus = Form1->focusWidget();
        QVERIFY(noFocus);
        noFocus->clearFocus();
        const QWidget *central = Form1->ui->centralwidget;
        // The mark gone from where the focus was: no pixel of its colour left
        // in the band just outside the control, on its sides and below it
        // (above it the box's title may stand in that colour).
        const QColor markColour = Form1->palette().color(QPalette::Active, QPalette::WindowText);
        const auto markShown = [&] {
            const QRect outer = onScreen(noFocus, noFocus->rect().adjusted(-2, -2, 2, 2));
            const QImage band = screenArea(outer);
            for (int y = 0; y < band.height(); ++y)
                for (int x = 0; x < band.width(); ++x)
                    if (y >= 2 && (x < 2 || x >= band.width() - 2 || y >= band.height() - 2) &&
                        band.pixelColor(x, y) == markColour)
                        return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!markShown(), kWait);
        const QImage before = screenArea(onScreen(central, central->rect()));
        const QList<QWidget *> controls{Form1->ui->Edit1, Form1->ui->Edit2, Form1->ui->ComboBox1,
                                        Form1->ui->JvXPButton1, Form1->ui->JvXPButton2};
        for (QWidget *control : controls) {
            control->setFocus(Qt::TabFocusReason);
            // The control and a margin for a mark outside it.
            const QRect area = QRect(control->mapTo(central, QPoint(0, 0)), control->size()).adjusted(-3, -3, 3, 3);
            const int ring = 2 * (control->width() + control->height());
            Mark mark;
            QTRY_VERIFY2_WITH_TIMEOUT(
                (mark = markBetween(before.copy(area), screenArea(onScreen(central, area)))).pixels >= ring,
                qPrintable(u"%1: %2 pixels of 3:1 for a ring of %3"_s.arg(control->objectName())
                               .arg(mark.pixels)
                               .arg(ring)),
                kWait);
            qInfo("%s: focus mark of %d pixels, lowest contrast %.2f:1", qPrintable(control->objectName()),
                  mark.pixels, mark.lowest);
        }

        QMenuBar *bar = Form1->ui->MainMenu1;
        Form1->ui->Edit1->setFocus();
        const QImage idle = screenArea(onScreen(bar, bar->rect()));
        QVERIFY(xdotool({u"key"_s, u"alt"_s}));
        for (QAction *item : {Form1->ui->About1, Form1->ui->Reference1}) {
            QTRY_VERIFY_WITH_TIMEOUT(bar->activeAction() == item, kWait);
            const QRect r = bar->actionGeometry(item);
            const int ring = 2 * (r.width() + r.height());
            Mark mark;
            QTRY_VERIFY2_WITH_TIMEOUT((mark = markBetween(idle.copy(r), screenArea(onScreen(bar, r)))).pixels >= ring,
                                      qPrintable(u"%1: %2 pixels of 3:1 for a ring of %3"_s.arg(item->objectName())
                                                     .arg(mark.pixels)
                                                     .arg(ring)),
                                      kWait);
            qInfo("%s: menu highlight of %d pixels, lowest contrast %.2f:1", qPrintable(item->objectName()),
                  mark.pixels, mark.lowest);
            if (item == Form1->ui->About1)
                QVERIFY(xdotool({u"key"_s, u"Right"_s}));
        }
        QVERIFY(xdotool({u"key"_s, u"Escape"_s}));
    }

    // The whole menu bar is in the menu colour, right of the items too; the
    // amount boxes stand inside their group boxes' frames, whose top line
    // runs above them.
    void menuBarAndFramesAsDrawn()
    {
        CHECKED(startWindows());
        QMenuBar *bar = Form1->ui->MainMenu1;
        const QRect reference = bar->actionGeometry(Form1->ui->Reference1);
        const QRect last = bar->actionGeometry(Form1->ui->N1);
        QVERIFY(last.right() + 4 < bar->width());
        // What is wrong with the bar on the screen; empty when nothing is.
        const auto barFault = [&]() -> QString {
            const QImage image = screenArea(onScreen(bar, bar->rect()));
            const QColor menu = image.pixelColor(reference.left() + 1, reference.top() + 1);
            for (int x = last.right() + 1; x < bar->width(); ++x)
                if (image.pixelColor(x, bar->height() / 2) != menu)
                    return u"%1 right of the items at x %2 instead of the menu's %3"_s
                        .arg(image.pixelColor(x, bar->height() / 2).name())
                        .arg(x)
                        .arg(menu.name());
            return {};
        };
        QString fault;
        QTRY_VERIFY2_WITH_TIMEOUT((fault = barFault()).isEmpty(), qPrintable(fault), kWait);

        Form1->focusWidget()->clearFocus();
        for (QLineEdit *edit : {Form1->ui->Edit1, Form1->ui->Edit2}) {
            QWidget *box = edit->parentWidget();
            // Down the box from its top, beside the title, to the edit box's
            // top: a line there that stands out of the window's colour.
            const auto lineAbove = [&] {
                const int x = edit->geometry().right() - 4;
                const QImage column = screenArea(onScreen(box, QRect(x, 0, 1, edit->y())));
                const QColor background = Form1->palette().color(QPalette::Window);
                for (int y = 0; y < column.height(); ++y)
                    if (contrast(column.pixelColor(0, y), background) > 1.2)
                        return true;
                return false;
            };
            QTRY_VERIFY2_WITH_TIMEOUT(lineAbove(), qPrintable(u"%1: no frame line above the edit box (top %2 in its box)"_s
                                                                  .arg(edit->objectName())
                                                                  .arg(edit->y())),
                                      kWait);
        }
    }

    // News opened from the keyboard (Alt, arrows, Enter): once the user is
    // back in the main window, the keyboard is where it was before the menu,
    // not on a menu bar that no longer shows a current item.
    void keyboardBackFromTheMenu()
    {
        CHECKED(startWindows());
        QLineEdit *euro = Form1->ui->Edit1;
        QTRY_VERIFY_WITH_TIMEOUT(euro->hasFocus(), kWait);
        QVERIFY(xdotool({u"key"_s, u"alt"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(Form1->ui->MainMenu1->activeAction() == Form1->ui->About1, kWait);
        QVERIFY(xdotool({u"key"_s, u"Right"_s, u"Right"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(Form1->ui->MainMenu1->activeAction() == Form1->ui->N1, kWait);
        QVERIFY(xdotool({u"key"_s, u"Return"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(Form2->isVisible() && Form2->isActiveWindow(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!frameExtents(Form2).isNull(), kWait);
        // The command has run to its end (the slide is over) once the bar
        // has left its keyboard mode: keys typed before that are the bar's.
        QTRY_VERIFY_WITH_TIMEOUT(!Form1->ui->MainMenu1->activeAction(), kWait);

        QVERIFY(Form2->close());
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1, kWait));
        QVERIFY(xdotool({u"type"_s, u"7"_s}));
        QTRY_COMPARE_WITH_TIMEOUT(euro->text(), u"7"_s, kWait);
        QVERIFY(euro->hasFocus());
    }

    // F10 takes the keyboard to the menu bar, on its first item, and the
    // arrows and Return work there; F10 again, or Escape, gives it back.
    void f10OpensTheMenuBar()
    {
        CHECKED(startWindows());
        QLineEdit *euro = Form1->ui->Edit1;
        QMenuBar *bar = Form1->ui->MainMenu1;
        QTRY_VERIFY_WITH_TIMEOUT(euro->hasFocus(), kWait);
        QVERIFY(xdotool({u"key"_s, u"F10"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(bar->activeAction() == Form1->ui->About1 && bar->hasFocus(), kWait);
        QVERIFY(xdotool({u"key"_s, u"F10"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(!bar->activeAction() && euro->hasFocus(), kWait);
        QVERIFY(xdotool({u"key"_s, u"F10"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(bar->activeAction() == Form1->ui->About1, kWait);
        QVERIFY(xdotool({u"key"_s, u"Right"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(bar->activeAction() == Form1->ui->Reference1, kWait);
        QVERIFY(xdotool({u"key"_s, u"Escape"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(!bar->activeAction() && euro->hasFocus(), kWait);
        QVERIFY(xdotool({u"key"_s, u"F10"_s, u"Right"_s, u"Right"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(bar->activeAction() == Form1->ui->N1, kWait);
        QVERIFY(xdotool({u"key"_s, u"Return"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(Form2->isVisible(), kWait);
    }

    // The download window's bar over AT-SPI: how far in whole percents, and
    // nothing to do with it; while the length is unknown, no percent.
    void downloadBarSaysWholePercents()
    {
        ProgressWindow window(u"Quorvel"_s, u"Downloading"_s);
        window.setBytes(1234, 2048);
        window.showCentred();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kWait));
        const auto bar = [&](QJsonObject &out) {
            Finished tree;
            CHECKED(runWithEventLoop(u"/usr/bin/python3"_s,
                                     {QStringLiteral(QUORVEL_TEST_SESSION_DIR "/atspi-tree.py"), u"Quorvel"_s}, tree));
            const QJsonArray apps = QJsonDocument::fromJson(tree.out).array();
            QVERIFY(apps.size() == 1);
            out = findNode(apps.first().toObject(), u"progress bar"_s, u"Progress"_s);
            QVERIFY2(!out.isEmpty(), "no progress bar named Progress");
        };
        QJsonObject found;
        CHECKED(bar(found));
        QCOMPARE(found[u"description"_s].toString(), u"60%"_s);
        QCOMPARE(found[u"actions"_s].toArray(), QJsonArray());
        window.setBytes(1234, -1);
        CHECKED(bar(found));
        QCOMPARE(found[u"description"_s].toString(), QString());
        QCOMPARE(found[u"actions"_s].toArray(), QJsonArray());
    }

    // The list's rows over AT-SPI: none shown while the list is closed,
    // before its first opening and after it; the current one shown, inside
    // the screen, while it is open.
    void closedListShowsNoRows()
    {
        CHECKED(startWindows());
        QComboBox *list = Form1->ui->ComboBox1;
        // The rows of the list, as [name, shown, extents].
        const auto rows = [&](QList<QJsonObject> &out) {
            Finished tree;
            CHECKED(runWithEventLoop(u"/usr/bin/python3"_s,
                                     {QStringLiteral(QUORVEL_TEST_SESSION_DIR "/atspi-tree.py"), u"Quorvel"_s}, tree));
            const QJsonArray apps = QJsonDocument::fromJson(tree.out).array();
            QVERIFY(apps.size() == 1);
            const QJsonObject combo = findNode(apps.first().toObject(), u"combo box"_s, list->currentText());
            QVERIFY2(!combo.isEmpty(), "no combo box");
            out.clear();
            forEachNode(combo, [&](const QJsonObject &n) {
                const QString role = n[u"role"_s].toString();
                if (role == u"list item"_s || role == u"table cell"_s)
                    out.append(n);
            });
            QCOMPARE(out.size(), list->count());
        };
        const auto shown = [](const QJsonObject &row) { return row[u"states"_s].toArray().contains(u"showing"_s); };
        QList<QJsonObject> found;
        for (int round = 0; round < 2; ++round) {
            CHECKED(rows(found));
            for (const QJsonObject &row : found)
                QVERIFY2(!shown(row), qPrintable(row[u"name"_s].toString() + u" shown in the closed list"_s));
            list->showPopup();
            QTRY_VERIFY_WITH_TIMEOUT(list->view()->isVisible(), kWait);
            CHECKED(rows(found));
            const QJsonObject current = found.at(list->currentIndex());
            QVERIFY2(shown(current), "the current row is not shown in the open list");
            const QJsonArray e = current[u"extents"_s].toArray();
            const QRect r(e.at(0).toInt(), e.at(1).toInt(), e.at(2).toInt(), e.at(3).toInt());
            QVERIFY2(QGuiApplication::primaryScreen()->geometry().contains(r) && r.width() < 640,
                     qPrintable(describe(r)));
            QVERIFY(list->view()->viewport()->rect().intersects(list->view()->visualRect(list->view()->currentIndex())));
            list->hidePopup();
            QTRY_VERIFY_WITH_TIMEOUT(!list->view()->isVisible(), kWait);
        }
    }

    // A message box as the user meets it: to a screen reader a modal alert
    // named by its caption, its icon named, its "OK" controlling nothing;
    // on the screen centred by its outer frame, within 3 pixels, and the
    // focus mark all round its "OK".
    void messageBoxAsTheUserMeetsIt_data()
    {
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("text");
        QTest::newRow("download failed") << static_cast<int>(BoxIcon::None) << u"Not possible to download"_s;
        QTest::newRow("error") << static_cast<int>(BoxIcon::Error)
                               << u"'abc' n'est pas une valeur en virgule flottante correcte."_s;
    }
    void messageBoxAsTheUserMeetsIt()
    {
        QFETCH(int, icon);
        QFETCH(QString, text);
        CHECKED(startWindows());
        const testsupport::ScopedOverride<MessageBoxHook> realBoxes{messageBoxHook(), MessageBoxHook{}};
        QStringList faults;
        bool looked = false;
        QTimer::singleShot(0, Form1, [&] {
            const auto end = qScopeGuard([&] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                    box->done(QMessageBox::Ok);
            });
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()), kWait);
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QTRY_VERIFY_WITH_TIMEOUT(!frameExtents(box).isNull(), kWait);
            QAbstractButton *ok = box->button(QMessageBox::Ok);
            QTRY_VERIFY_WITH_TIMEOUT(ok && ok->hasFocus(), kWait);
            looked = true;

            // Centred by the frame, once it has settled where it goes.
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            QRect outer;
            const auto centred = [&] {
                outer = clientOnScreen(box).marginsAdded(frameExtents(box));
                return (outer.center() - screen.center()).manhattanLength() <= 3;
            };
            if (!QTest::qWaitFor(centred, 3000))
                faults.append(u"frame at %1, screen %2"_s.arg(describe(outer), describe(screen)));

            // The mark round "OK": the band just outside it, all round, in
            // the mark's colour.
            const QColor markColour = box->palette().color(QPalette::Active, QPalette::WindowText);
            const auto ringShare = [&] {
                const QImage band = screenArea(onScreen(ok, ok->rect().adjusted(-2, -2, 2, 2)));
                int inBand = 0, marked = 0;
                for (int y = 0; y < band.height(); ++y)
                    for (int x = 0; x < band.width(); ++x)
                        if (x < 2 || y < 2 || x >= band.width() - 2 || y >= band.height() - 2) {
                            ++inBand;
                            marked += band.pixelColor(x, y) == markColour;
                        }
                return inBand ? static_cast<double>(marked) / inBand : 0.0;
            };
            double share = 0;
            if (!QTest::qWaitFor([&] { return (share = ringShare()) >= 0.9; }, 3000))
                faults.append(u"the focus mark covers %1% of the band round OK"_s.arg(qRound(share * 100)));

            Finished tree;
            runWithEventLoop(u"/usr/bin/python3"_s,
                             {QStringLiteral(QUORVEL_TEST_SESSION_DIR "/atspi-tree.py"), u"Quorvel"_s}, tree);
            const QJsonArray apps = QJsonDocument::fromJson(tree.out).array();
            const QJsonObject alert = apps.isEmpty() ? QJsonObject()
                                                     : findNode(apps.first().toObject(), u"alert"_s, u"Quorvel"_s);
            if (alert.isEmpty()) {
                faults.append(u"no alert named Quorvel: "_s + QString::fromUtf8(tree.out.left(2000)));
                return;
            }
            if (!alert[u"states"_s].toArray().contains(u"modal"_s))
                faults.append(u"the alert is not modal"_s);
            if (icon == static_cast<int>(BoxIcon::Error) && findNode(alert, u"icon"_s, u"Error"_s).isEmpty() &&
                findNode(alert, u"image"_s, u"Error"_s).isEmpty())
                faults.append(u"no icon named Error"_s);
            forEachNode(alert, [&](const QJsonObject &n) {
                for (const QJsonValue &r : n[u"relations"_s].toArray())
                    for (const QJsonValue &t : r[u"targets"_s].toArray())
                        if (t.toString().trimmed().isEmpty())
                            faults.append(n[u"name"_s].toString() + u" is "_s + r[u"type"_s].toString() +
                                          u" a nameless object"_s);
            });
            if (findNode(alert, u"push button"_s, u"OK"_s).isEmpty())
                faults.append(u"no OK button"_s);
        });
        showMessageBox({u"Quorvel"_s, text, static_cast<BoxIcon>(icon)});
        QVERIFY(looked);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // At whatever text height, every shown control of both windows lies
    // inside its window: the main window, the news window as it first
    // slides out, magnified, and closed and shown again, when it is as large
    // as at its first show.
    void controlsInsideTheirWindows()
    {
        CHECKED(startWindows());
        const double ratio = QFontMetrics(Form1->font()).height() / 13.0;
        qInfo("text height ratio %.3f, device pixel ratio %.2f", ratio, Form1->devicePixelRatioF());
        CHECKED(expectInside(Form1, "main window"));

        CHECKED(openNews());
        CHECKED(expectInside(Form2, "news window at its first show"));
        const QSize first = clientSizeInWidgetPixels(Form2);
        const QSize designed(static_cast<int>(std::lround(439 * ratio)), static_cast<int>(std::lround(415 * ratio)));
        QVERIFY2(first.width() >= designed.width() && first.height() >= designed.height(),
                 qPrintable(describe(QRect(QPoint(), first))));

        Form2->magnus();
        CHECKED(expectInside(Form2, "magnified"));
        // The page starts below the navigation bar and "Max".
        const QRect page = Form2->ui->WebBrowser1->geometry();
        for (QWidget *control : {static_cast<QWidget *>(Form2->ui->Edit1), static_cast<QWidget *>(Form2->ui->JvXPButton1),
                                 static_cast<QWidget *>(Form2->ui->JvXPButton5), static_cast<QWidget *>(Form2->ui->Button1)})
            QVERIFY2(control->geometry().bottom() < page.top(), qPrintable(control->objectName()));
        if (ratio == 1.0)
            QCOMPARE(page.top(), 35);

        QVERIFY(Form2->close());
        QTRY_VERIFY_WITH_TIMEOUT(!Form2->isVisible(), kWait);
        CHECKED(openNews());
        CHECKED(expectInside(Form2, "news window shown again"));
        const QSize again = clientSizeInWidgetPixels(Form2);
        QVERIFY2(again.width() >= designed.width() && again.height() >= designed.height(),
                 qPrintable(describe(QRect(QPoint(), again))));
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TestAccess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_access.moc"
