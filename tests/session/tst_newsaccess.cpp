// The news pages as a screen reader meets them, under a window manager
// (with-openbox.sh) on a private session bus with the accessibility bus
// (with-atspi.sh), the pages served from loopback: the page's document is
// read over AT-SPI by another process, as Orca reads it, inside the news
// window's tree, and each of its objects lies where the page shows it on the
// screen, read from the X server's pixels.

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/addresses.h"
#include "kit/application.h"
#include "kit/webview/inprocess/localwebview.h"
#include "kit/messagebox.h"
#include "kit/randomdraw.h"
#include "kit/webview/webview.h"
#include "tests/support/checked.h"
#include "tests/support/childprocesses.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/newssite.h"
#include "tests/support/scopedoverride.h"
#include "ui_Unit2.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;
using testsupport::LoopbackServer;

namespace {

// Sets a flag of the private session bus's accessibility launcher:
// "IsEnabled", which desktops turn on, or "ScreenReaderEnabled", which Orca
// turns on while it runs.
bool setAccessibilityStatus(const QString &flag, bool on)
{
    QDBusMessage set = QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                                                      u"org.freedesktop.DBus.Properties"_s, u"Set"_s);
    set << u"org.a11y.Status"_s << flag << QVariant::fromValue(QDBusVariant(on));
    return QDBusConnection::sessionBus().call(set, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

constexpr int kWait = 30000; // ms; the engine and the tree are slow on a loaded machine

// The program's accessible tree as atspi-tree.py prints it, asked by another
// process while this one's event loop runs (it answers the bus from there).
// Gives up at the deadline.
std::optional<QJsonObject> accessibleTree(const QDeadlineTimer &deadline, QString &why)
{
    QProcess p;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::max<qint64>(deadline.remainingTime(), 1), &loop, &QEventLoop::quit);
    p.start(u"/usr/bin/python3"_s, {QStringLiteral(QUORVEL_TEST_SESSION_DIR "/atspi-tree.py"), u"Quorvel"_s});
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        why += u"; atspi-tree.py did not end in time"_s;
        return std::nullopt;
    }
    const QJsonArray apps = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    if (p.exitCode() != 0 || apps.size() != 1) {
        why = u"no one program on the accessibility bus: "_s + QString::fromUtf8(p.readAllStandardError());
        return std::nullopt;
    }
    return apps.first().toObject();
}

void forEachNode(const QJsonObject &node, const std::function<void(const QJsonObject &)> &visit)
{
    visit(node);
    for (const QJsonValue &child : node[u"children"_s].toArray())
        forEachNode(child.toObject(), visit);
}

QJsonObject findNode(const QJsonObject &root, const std::function<bool(const QJsonObject &)> &match)
{
    QJsonObject found;
    forEachNode(root, [&](const QJsonObject &n) {
        if (found.isEmpty() && match(n))
            found = n;
    });
    return found;
}

QRect extentsOf(const QJsonObject &node)
{
    const QJsonArray e = node[u"extents"_s].toArray();
    return e.size() == 4 ? QRect(e[0].toInt(), e[1].toInt(), e[2].toInt(), e[3].toInt()) : QRect();
}

QString describe(const QRect &r)
{
    return u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The screen's pixels, as the X server has them.
QImage screenImage()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// Where the screen shows the colour, inside area: the box around those pixels.
QRect colourBox(const QImage &screen, const QRect &area, QRgb colour)
{
    QRect box;
    const QRect r = area.intersected(screen.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            if ((row[x] & 0xffffff) == colour)
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

// The banner of both news pages (#34324a in site/news), which nothing else
// on the screen has.
constexpr QRgb kBanner = 0x34324a;

} // namespace

class TestNewsAccess : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<LoopbackServer> server;
    std::optional<testsupport::ScopedOverride<Addresses>> served;
    std::vector<BoxRequest> boxes;
    const testsupport::ScopedOverride<MessageBoxHook> capturedBoxes{
        messageBoxHook(), [this](const BoxRequest &r) { boxes.push_back(r); }};

    void loads(const std::function<void()> &action, const QString &address)
    {
        QSignalSpy completed(Form2->ui->WebBrowser1, &TWebBrowser::DocumentComplete);
        action();
        QTRY_VERIFY2_WITH_TIMEOUT(!completed.isEmpty() && Form2->ui->WebBrowser1->LocationURL() == address,
                                  qPrintable(u"%1 completed, at %2"_s.arg(completed.size())
                                                 .arg(Form2->ui->WebBrowser1->LocationURL())),
                                  kWait);
    }

    // Over AT-SPI, inside the frame "News": an object of the role whose name
    // starts with name, where the screen shows the page. Its extents lie
    // inside the news window and the page view as the X server has them;
    // when onBanner, inside the page's banner as the screen shows it.
    static void foundInNewsFrame(const QString &role, const QString &name, bool onBanner)
    {
        QString why;
        QJsonObject found;
        QRect frame;
        // Each look asks the whole tree, which takes a while: the wait is
        // counted on the clock.
        const QDeadlineTimer deadline(kWait);
        const auto look = [&] {
            const std::optional<QJsonObject> app = accessibleTree(deadline, why);
            if (!app)
                return false;
            const QJsonObject news = findNode(*app, [](const QJsonObject &n) {
                return n[u"role"_s].toString() == u"frame" && n[u"name"_s].toString() == u"News";
            });
            if (news.isEmpty()) {
                why = u"no frame named News"_s;
                return false;
            }
            frame = extentsOf(news);
            found = findNode(news, [&](const QJsonObject &n) {
                return n[u"role"_s].toString() == role && n[u"name"_s].toString().startsWith(name);
            });
            if (found.isEmpty()) {
                why = u"no %1 named \"%2...\" inside the frame News"_s.arg(role, name);
                return false;
            }
            return true;
        };
        bool seen = false;
        while (!(seen = look()) && !deadline.hasExpired())
            QTest::qWait(200);
        QVERIFY2(seen, qPrintable(why));

        const QRect at = extentsOf(found);
        const QWidget *view = Form2->ui->WebBrowser1;
        const QRect viewOnScreen(view->mapToGlobal(QPoint(0, 0)), view->size());
        qInfo("%s \"%s\" at %s, frame News at %s, page view at %s", qPrintable(role),
              qPrintable(found[u"name"_s].toString()), qPrintable(describe(at)), qPrintable(describe(frame)),
              qPrintable(describe(viewOnScreen)));
        QVERIFY2(at.isValid() && frame.contains(at), qPrintable(describe(at) + u" outside the frame "_s + describe(frame)));
        QVERIFY2(viewOnScreen.contains(at),
                 qPrintable(describe(at) + u" outside the page view at "_s + describe(viewOnScreen)));
        if (onBanner) {
            QRect banner;
            QTRY_VERIFY_WITH_TIMEOUT((banner = colourBox(screenImage(), viewOnScreen, kBanner)).isValid(), kWait);
            QVERIFY2(banner.contains(at), qPrintable(describe(at) + u" not on the banner the screen shows at "_s +
                                                     describe(banner)));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // On X11, where the page view could live in the helper, with
        // assistive technology on: the page must come into our tree.
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        QVERIFY(windowSystemEmbedsForeignWindows());
        {
            // The bus's "enabled" flag alone, on by default on Debian, does
            // not count; a screen reader's does. The wrapper's request for
            // the tree whatever runs is left out while that is asked.
            const QByteArray alwaysOn = qgetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
            QVERIFY2(!alwaysOn.isEmpty(), "not run through with-atspi.sh");
            qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
            const bool quiet = setAccessibilityStatus(u"IsEnabled"_s, true) &&
                               setAccessibilityStatus(u"ScreenReaderEnabled"_s, false) && !screenReaderActive();
            const bool reading = setAccessibilityStatus(u"ScreenReaderEnabled"_s, true) && screenReaderActive();
            qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", alwaysOn);
            QVERIFY2(quiet, "a screen reader counted as running while none said so");
            QVERIFY2(reading, "a running screen reader not seen on the accessibility bus");
        }

        server = std::make_unique<LoopbackServer>([](LoopbackServer::Connection &c) {
            testsupport::serveSite(c, QStringLiteral(QUORVEL_TEST_SITE_DIR));
        });
        const QString root = QString::fromStdString(server->url("/"));
        served.emplace(addresses(), makeAddresses(u"127.0.0.1:1"_s, root, root + u"news/"_s));
        new TForm1;
        Form1->show();
        QVERIFY(QTest::qWaitForWindowActive(Form1, kWait));
        {
            const testsupport::ScopedOverride drawn(scriptedDraws(), {0});
            new TForm2;
        }
        // No enlargement but the test's own.
        Form2->Timer1->setInterval(3600 * 1000);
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

    // The start page as it slides out: its link, where its banner shows.
    void startPageReadInsideTheNewsWindow()
    {
        loads([] { Form1->N1Click(Form1); }, addresses().newsStart);
        if (QTest::currentTestFailed())
            return;
        // The engine runs in this process, and no helper was started.
        QVERIFY(testsupport::engineLibraryMapped());
        QVERIFY(testsupport::helperProcesses().isEmpty());
        CHECKED(foundInNewsFrame(u"link"_s, u"Quorvel news"_s, true));
        QVERIFY(boxes.empty());
    }

    // The main page, the window magnified: its heading on its banner, and
    // its link below.
    void mainPageReadInsideTheNewsWindow()
    {
        loads([] { Form2->Button1Click(Form2->ui->Button1); }, addresses().newsMain);
        if (QTest::currentTestFailed())
            return;
        CHECKED(foundInNewsFrame(u"heading"_s, u"Quorvel news"_s, true));
        CHECKED(foundInNewsFrame(u"link"_s, u"Back to the news start page"_s, false));
        QVERIFY(testsupport::helperProcesses().isEmpty());
        QVERIFY(boxes.empty());
    }
};

int main(int argc, char **argv)
{
    // As the program does before its application object.
    prepareLocalWebEngine();
    TApplication app(argc, argv);
    TestNewsAccess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_newsaccess.moc"
