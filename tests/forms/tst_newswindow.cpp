// The news window with a scripted page view in place of the web engine: its
// layouts, the slide, activation, the magnify rule, the timer, the close and
// the navigation bar. The real engine is tested in tst_newsbrowser.

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/addresses.h"
#include "kit/formgeometry.h"
#include "kit/messagebox.h"
#include "kit/randomdraw.h"
#include "kit/webview/webview.h"
#include "tests/support/checked.h"
#include "tests/support/scopedoverride.h"
#include "ui_Unit2.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;

namespace {

// Records what the window asks of its page view; the test speaks for the
// engine through events().
class ScriptedView final : public WebViewEngine
{
public:
    ScriptedView(QWidget *parent, WebViewEvents *events, QStringList &log)
        : m_widget(new QWidget(parent)), m_events(events), m_log(log)
    {
    }
    QWidget *widget() override { return m_widget; }
    void navigate(const QString &address) override
    {
        if (!refusal.isEmpty())
            throw std::runtime_error(refusal.toStdString());
        m_log << u"navigate "_s + address;
    }
    void goBack() override { m_log << u"back"_s; }
    void goForward() override { m_log << u"forward"_s; }
    void stop() override { m_log << u"stop"_s; }
    void reload() override { m_log << u"reload"_s; }
    QString locationUrl() const override { return location; }

    WebViewEvents *events() const { return m_events; }
    QString location;
    QString refusal;

private:
    QWidget *m_widget;
    WebViewEvents *m_events;
    QStringList &m_log;
};

class ScriptedFactory final : public WebViewFactory
{
public:
    std::unique_ptr<WebViewEngine> createView(QWidget *parent, WebViewEvents *events) override
    {
        auto view = std::make_unique<ScriptedView>(parent, events, log);
        last = view.get();
        ++made;
        return view;
    }
    QStringList log;
    ScriptedView *last = nullptr;
    int made = 0;
};

QSize screenSize()
{
    return QGuiApplication::primaryScreen()->geometry().size();
}

const QString kStart = u"http://127.0.0.1:1/news/mo.html"_s;
const QString kMain = u"http://127.0.0.1:1/news/mu.html"_s;

// Empty when a control's place is its designed one (pixels at a text height
// of 13) grown with the window's text height: exactly at 13, else in
// proportion to within a pixel of rounding.
QString offDesign(const QRect &actual, const QRect &designed, int textHeight)
{
    const int slack = textHeight == 13 ? 0 : 13;
    const auto near = [&](int got, int want) { return std::abs(got * 13 - want * textHeight) <= slack; };
    if (near(actual.x(), designed.x()) && near(actual.y(), designed.y()) && near(actual.width(), designed.width())
        && near(actual.height(), designed.height()))
        return {};
    return u"%1,%2 %3x%4 for the designed %5,%6 %7x%8 at a text height of %9"_s.arg(actual.x())
        .arg(actual.y())
        .arg(actual.width())
        .arg(actual.height())
        .arg(designed.x())
        .arg(designed.y())
        .arg(designed.width())
        .arg(designed.height())
        .arg(textHeight);
}

} // namespace

class TestNewsWindow : public QObject
{
    Q_OBJECT
private:
    ScriptedFactory factory;
    std::vector<BoxRequest> boxes;
    Ui::TForm2 *ui = nullptr;
    // For the whole run: page views from the script, boxes captured, and
    // addresses where nothing listens (port 1), so the converter's start-up
    // download fails at once.
    const testsupport::ScopedOverride<WebViewFactory *> scriptedViews{webViewFactoryOverride(), &factory};
    const testsupport::ScopedOverride<MessageBoxHook> capturedBoxes{
        messageBoxHook(), [this](const BoxRequest &r) { boxes.push_back(r); }};
    const testsupport::ScopedOverride<Addresses> closedPorts{
        addresses(), makeAddresses(u"http://127.0.0.1:1/stats/eurofxref/eurofxref-daily.xml"_s,
                                   u"http://127.0.0.1:1/"_s, u"http://127.0.0.1:1/news/"_s)};

    QList<QWidget *> bar() const
    {
        return {ui->Edit1, ui->JvXPButton1, ui->JvXPButton2, ui->JvXPButton3, ui->JvXPButton4, ui->JvXPButton5};
    }

    void verifyCompactLayout(const QPoint &place)
    {
        QCOMPARE(Form2->frameGeometry(), QRect(place, QSize(447, 439)));
        QCOMPARE(ui->WebBrowser1->geometry(), QRect(8, 24, 425, 385));
        for (QWidget *w : bar())
            QVERIFY2(!w->isVisibleTo(Form2), qPrintable(w->objectName()));
        QVERIFY(ui->Button1->isVisibleTo(Form2));
        QCOMPARE(Form2->windowType(), Qt::Tool);
        QCOMPARE(Form2->minimumSize(), Form2->maximumSize());
    }

    void verifyMagnifiedLayout()
    {
        const QSize screen = screenSize();
        QCOMPARE(Form2->frameGeometry(), QRect(QPoint(0, 0), screen));
        QCOMPARE(ui->WebBrowser1->geometry(), QRect(5, 35, screen.width() - 20, screen.height() - 70));
        for (QWidget *w : bar())
            QVERIFY2(w->isVisibleTo(Form2), qPrintable(w->objectName()));
        QVERIFY(ui->Button1->isVisibleTo(Form2));
        QCOMPARE(Form2->windowType(), Qt::Window);
        QVERIFY(Form2->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(Form2->minimumSize(), Form2->maximumSize());
    }

    // Whether Timer1 counts down a whole interval begun no earlier than since
    // was started: true of a countdown restarted since then, however long
    // the steps in between took; false of an older one (2 ms of rounding).
    static bool countingAfresh(const QElapsedTimer &since)
    {
        const int remaining = Form2->Timer1->remainingTime();
        return Form2->Timer1->isActive() && remaining >= Form2->Timer1->interval() - since.elapsed() - 2;
    }

    // Shows the window through the menu's path; whether it became active.
    static bool openWindow()
    {
        Form2->creashow();
        return QTest::qWaitForWindowActive(Form2);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(addresses().newsStart, kStart);
        new TForm1;
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

    void init()
    {
        boxes.clear();
        {
            // Every case starts from a window that stayed hidden.
            const testsupport::ScopedOverride hidden(scriptedDraws(), {0});
            new TForm2;
        }
        ui = Form2->ui;
        factory.log.clear();
        factory.made = 0;
    }

    void cleanup()
    {
        delete Form2;
        Form2 = nullptr;
        Form1->move(149, 84);
    }

    void cleanupTestCase()
    {
        delete Form1;
        Form1 = nullptr;
    }

    void creationFollowsTheDraw_data()
    {
        QTest::addColumn<int>("draw");
        QTest::addColumn<bool>("opens");
        for (int draw = 0; draw <= 6; ++draw)
            QTest::addRow("draw %d", draw) << draw << (draw == 1);
    }

    void creationFollowsTheDraw()
    {
        QFETCH(int, draw);
        QFETCH(bool, opens);
        delete Form2;
        Form2 = nullptr;
        startpending = 0; // as at process start
        {
            const testsupport::ScopedOverride drawn(scriptedDraws(), {draw});
            new TForm2;
            QVERIFY(scriptedDraws().empty()); // the window drew once
        }
        ui = Form2->ui;
        QCOMPARE(newsdraw, float(draw));
        QCOMPARE(startpending, 1);
        QCOMPARE(Form2->isVisible(), opens);
        if (opens) // slid out from the main window's place to beside it
            QCOMPARE(Form2->frameGeometry().topLeft(), QPoint(395, 84));
        else
            QCOMPARE(Form2->pos(), QPoint(253, 86));
        // The activation during the slide found nothing pending.
        QVERIFY(!factory.log.contains(u"navigate "_s + kStart));
        QCOMPARE(ui->Edit1->text(), QString());
    }

    void designedWindow()
    {
        const int textHeight = QFontMetrics(Form2->font()).height();
        QCOMPARE(Form2->windowTitle(), u"News"_s);
        QCOMPARE(Form2->windowType(), Qt::Tool);
        const Qt::WindowFlags flags = Form2->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        const QString windowOff = offDesign(QRect(QPoint(), Form2->size()), QRect(0, 0, 439, 415), textHeight);
        QVERIFY2(windowOff.isEmpty(), qPrintable(windowOff));
        QCOMPARE(Form2->minimumSize(), Form2->maximumSize());
        QCOMPARE(Form2->palette().color(QPalette::Window), QColor(165, 163, 177));

        QCOMPARE(ui->Edit1->text(), QString());
        const struct {
            QWidget *control;
            QString caption; // buttons only
            QRect designed;
        } controls[] = {
            {ui->WebBrowser1, {}, {8, 24, 425, 385}},         {ui->Edit1, {}, {40, 8, 249, 21}},
            {ui->Button1, u"Max"_s, {8, 3, 25, 17}},          {ui->JvXPButton1, u"Go"_s, {296, 8, 33, 21}},
            {ui->JvXPButton2, u"Back"_s, {336, 8, 33, 21}},   {ui->JvXPButton3, u"Forward"_s, {376, 8, 49, 21}},
            {ui->JvXPButton4, u"Stop"_s, {432, 8, 41, 21}},   {ui->JvXPButton5, u"Reload"_s, {488, 8, 49, 21}},
        };
        for (const auto &c : controls) {
            const QString off = offDesign(c.control->geometry(), c.designed, textHeight);
            QVERIFY2(off.isEmpty(), qPrintable(c.control->objectName() + u": "_s + off));
            if (auto *button = qobject_cast<QPushButton *>(c.control)) {
                QCOMPARE(button->text(), c.caption);
                QVERIFY(button->isEnabled());
            }
        }
        for (QWidget *w : bar())
            QVERIFY(!w->isVisibleTo(Form2));
        QVERIFY(ui->Button1->isVisibleTo(Form2));

        // Tab order: browser, address box, the five buttons, "Max".
        QWidget *w = ui->WebBrowser1;
        for (QWidget *next : {static_cast<QWidget *>(ui->Edit1), static_cast<QWidget *>(ui->JvXPButton1),
                              static_cast<QWidget *>(ui->JvXPButton2), static_cast<QWidget *>(ui->JvXPButton3),
                              static_cast<QWidget *>(ui->JvXPButton4), static_cast<QWidget *>(ui->JvXPButton5),
                              static_cast<QWidget *>(ui->Button1)}) {
            w = w->nextInFocusChain();
            QCOMPARE(w, next);
        }

        QCOMPARE(Form2->Timer1->interval(), 13000);
        QVERIFY(!Form2->Timer1->isActive());
        QVERIFY(!Form2->Timer1->isSingleShot());
        // The page view stays empty, and the engine unloaded, until needed.
        QCOMPARE(factory.made, 0);
        QCOMPARE(ui->WebBrowser1->LocationURL(), QString());
    }

    void magnifyThenCloseRestoresCompact()
    {
        QVERIFY(openWindow());
        QTest::mouseClick(ui->Button1, Qt::LeftButton);
        CHECKED(verifyMagnifiedLayout());
        // The new border's window is back on screen and in front at once.
        QVERIFY(Form2->isVisible());
        QVERIFY(Form2->windowHandle()->isActive());

        // Moved by the user, it is put back at the next tick.
        Form2->move(40, 30);
        Form2->Timer1Timer(Form2->Timer1);
        CHECKED(verifyMagnifiedLayout());

        QVERIFY(Form2->close());
        QVERIFY(!Form2->isVisible());
        CHECKED(verifyCompactLayout({252, 85}));
        QVERIFY(!Form2->Timer1->isActive());
        QCOMPARE(startpending, 1);
        QVERIFY(boxes.empty());
    }

    void closeNeverMagnifiedStillPlacesIt()
    {
        QVERIFY(openWindow());
        const QPointer<TForm2> window = Form2;
        QVERIFY(Form2->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Only hidden: the window, its page view and the address box's text
        // are all still there.
        QVERIFY(window);
        QVERIFY(window->isHidden());
        QCOMPARE(window->ui->Edit1->text(), kStart);
        QCOMPARE(factory.made, 1);
        CHECKED(verifyCompactLayout({252, 85}));
    }

    void magnifiedOnTheScreen()
    {
        Form2->magnus(); // also on a hidden window
        CHECKED(verifyMagnifiedLayout());
        QVERIFY(!Form2->isVisible());
    }

    void slide_data()
    {
        QTest::addColumn<QRect>("mainWindow");
        QTest::addColumn<QPoint>("end");
        QTest::newRow("designed place: 82 steps") << QRect(149, 84, 243, 263) << QPoint(395, 84);
        QTest::newRow("width 244: 1 past the edge") << QRect(100, 50, 244, 263) << QPoint(100 + 246, 50);
        QTest::newRow("width 245: 2 past the edge") << QRect(100, 50, 245, 263) << QPoint(100 + 246, 50);
        QTest::newRow("narrower than 3: one step") << QRect(149, 84, 2, 263) << QPoint(152, 84);
    }

    void slide()
    {
        QFETCH(QRect, mainWindow);
        QFETCH(QPoint, end);
        const QRect before = Form1->frameGeometry();
        Form1->setMinimumSize(1, 1);
        setOuterGeometry(Form1, mainWindow);
        if (Form1->frameGeometry().width() != mainWindow.width())
            QSKIP("the window system keeps the main window wider");

        const QSize size = Form2->frameGeometry().size();
        std::vector<int> lefts;
        int moves = 0;
        // Every step lets events run; watch the window's place between steps.
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            ++moves;
            lefts.push_back(Form2->frameGeometry().left());
        });
        watch.start(0);
        Form2->creashow();
        watch.stop();

        QVERIFY(Form2->isVisible());
        QCOMPARE(Form2->frameGeometry().topLeft(), end);
        QCOMPARE(Form2->frameGeometry().size(), size);
        QVERIFY(moves > 0);
        for (int left : lefts) {
            QVERIFY(left > mainWindow.left() && left <= end.x());
            QCOMPARE((left - mainWindow.left()) % 3, 0);
        }
        setOuterGeometry(Form1, before);
    }

    void handlersDuringTheSlide()
    {
        // A magnify and then a close arrive between steps; the slide goes on
        // moving the window as they left it.
        QTimer::singleShot(0, Form2, [] { Form2->magnus(); });
        Form2->creashow();
        QVERIFY(Form2->isVisible());
        QCOMPARE(Form2->frameGeometry().top(), 0);
        QCOMPARE(Form2->frameGeometry().size(), screenSize());
        const int left = Form2->frameGeometry().left();
        QVERIFY(left > 0 && left % 3 == 0);

        QTimer::singleShot(0, Form2, [] { Form2->close(); });
        Form2->creashow();
        QVERIFY(!Form2->isVisible());
        QCOMPARE(Form2->frameGeometry().top(), 85);
        QCOMPARE(Form2->frameGeometry().size(), QSize(447, 439));
        QVERIFY((Form2->frameGeometry().left() - 252) % 3 == 0);
    }

    void activation_data()
    {
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("boxBefore");
        QTest::addColumn<QStringList>("navigations");
        QTest::addColumn<QString>("boxAfter");
        QTest::newRow("start page pending") << 1 << u"typed"_s << QStringList{u"navigate "_s + kStart} << kStart;
        QTest::newRow("nothing pending") << 0 << u"typed"_s << QStringList{} << u"typed"_s;
    }

    void activation()
    {
        QFETCH(int, pending);
        QFETCH(QString, boxBefore);
        QFETCH(QStringList, navigations);
        QFETCH(QString, boxAfter);
        Form2->Timer1->start();
        QTest::qWait(60); // the old countdown is well under way
        ui->Edit1->setText(boxBefore);
        startpending = static_cast<std::uint8_t>(pending);
        factory.log.clear();

        // A real activation by the window system.
        QElapsedTimer activation;
        activation.start();
        Form2->show();
        Form2->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        QVERIFY(countingAfresh(activation));
        QCOMPARE(factory.log, navigations);
        QCOMPARE(ui->Edit1->text(), boxAfter);
        QCOMPARE(startpending, 0);
    }

    void refusedStartPageStaysPending()
    {
        ui->WebBrowser1->LocationURL(); // nothing loaded yet
        Form2->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
        QVERIFY(factory.last);
        factory.last->refusal = u"Access denied. . "_s;
        startpending = 1;
        Form2->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, u"Access denied."_s);
        QCOMPARE(ui->Edit1->text(), QString());
        QCOMPARE(startpending, 1);
        QVERIFY(Form2->Timer1->isActive());
        factory.last->refusal.clear();
    }

    void magnify_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("navigations");
        const QStringList toMain{u"navigate "_s + kMain};
        QTest::newRow("start page address") << kStart << toMain;
        QTest::newRow("empty") << QString() << toMain;
        QTest::newRow("another address") << u"http://127.0.0.1:1/elsewhere.html"_s << QStringList{};
        QTest::newRow("start page in other case") << kStart.toUpper() << QStringList{};
        QTest::newRow("start page with more") << kStart + u" "_s << QStringList{};
        QTest::newRow("main page") << kMain << QStringList{};
    }

    void magnify()
    {
        QFETCH(QString, box);
        QFETCH(QStringList, navigations);
        QVERIFY(openWindow());
        ui->Edit1->setText(box);
        factory.log.clear();
        Form2->Timer1Timer(Form2->Timer1);
        CHECKED(verifyMagnifiedLayout());
        QCOMPARE(factory.log, navigations);
        QCOMPARE(ui->Edit1->text(), box);
        QVERIFY(Form2->Timer1->isActive()); // the timer goes on ticking
    }

    void timerRunsFromActivationToClose()
    {
        QVERIFY(!Form2->Timer1->isActive());
        QElapsedTimer opening;
        opening.start();
        QVERIFY(openWindow());
        QCOMPARE(Form2->Timer1->interval(), 13000);
        QVERIFY(countingAfresh(opening));
        Form2->Timer1Timer(Form2->Timer1);
        QVERIFY(Form2->Timer1->isActive());
        QVERIFY(Form2->close());
        QVERIFY(!Form2->Timer1->isActive());

        // Reopened: the start page again, the countdown again.
        factory.log.clear();
        QVERIFY(openWindow());
        QCOMPARE(factory.log, QStringList{u"navigate "_s + kStart});
        QCOMPARE(ui->Edit1->text(), kStart);
        QVERIFY(Form2->Timer1->isActive());
        QCOMPARE(Form2->frameGeometry().topLeft(), QPoint(395, 84));
        CHECKED(verifyCompactLayout({395, 84}));
    }

    void navigationBar()
    {
        QVERIFY(openWindow());
        Form2->magnus();
        QTRY_VERIFY(ui->JvXPButton1->isVisible());
        factory.log.clear();

        ui->Edit1->setText(u"  not checked "_s);
        QTest::mouseClick(ui->JvXPButton1, Qt::LeftButton);
        ui->Edit1->clear();
        QTest::mouseClick(ui->JvXPButton1, Qt::LeftButton);
        QTest::mouseClick(ui->JvXPButton2, Qt::LeftButton);
        QTest::mouseClick(ui->JvXPButton3, Qt::LeftButton);
        QTest::mouseClick(ui->JvXPButton4, Qt::LeftButton);
        QTest::mouseClick(ui->JvXPButton5, Qt::LeftButton);
        QCOMPARE(factory.log, (QStringList{u"navigate   not checked "_s, u"navigate "_s, u"back"_s, u"forward"_s,
                                           u"stop"_s, u"reload"_s}));

        // The back and forward buttons follow the view's reports.
        WebViewEvents *view = factory.last->events();
        struct Report {
            int command;
            bool enable;
            bool back;
            bool forward;
        };
        const Report reports[] = {
            {2, false, false, true}, {1, false, false, false}, {-1, true, false, false}, {0, true, false, false},
            {3, true, false, false}, {2, true, true, false},   {1, true, true, true},    {1, false, true, false},
        };
        for (const Report &r : reports) {
            view->commandStateChanged(r.command, r.enable);
            QCOMPARE(ui->JvXPButton2->isEnabled(), r.back);
            QCOMPARE(ui->JvXPButton3->isEnabled(), r.forward);
        }
        factory.log.clear();
        QTest::mouseClick(ui->JvXPButton3, Qt::LeftButton); // disabled: nothing
        QCOMPARE(factory.log, QStringList{});

        // Every completed document writes the page's address over the box.
        ui->Edit1->setText(u"typed"_s);
        factory.last->location = u"http://127.0.0.1:1/news/other.html"_s;
        view->documentCompleted();
        QCOMPARE(ui->Edit1->text(), factory.last->location);
        factory.last->location = kStart;
        view->documentCompleted();
        QCOMPARE(ui->Edit1->text(), kStart);
        QVERIFY(boxes.empty());
    }

    void goReportsARefusal()
    {
        QVERIFY(openWindow());
        Form2->magnus();
        factory.last->refusal = u"Invalid address."_s;
        QTest::mouseClick(ui->JvXPButton1, Qt::LeftButton);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, u"Invalid address."_s);
        factory.last->refusal.clear();
    }

    void engineMadeAtFirstNeed()
    {
        QCOMPARE(factory.made, 0);
        Form2->ui->WebBrowser1->Navigate(kMain); // hidden: navigating needs it
        QCOMPARE(factory.made, 1);
        Form2->show();
        QCOMPARE(factory.made, 1);

        // A control in another window gets its view once its first show is
        // through.
        TWebBrowser other;
        QCOMPARE(factory.made, 1);
        other.show();
        QTRY_COMPARE(factory.made, 2);
    }

    void addressThatCannotBeOneIsRefused()
    {
        // The real view, whose engine runs in its helper, or fails to start
        // where the build has none: an address that cannot be one is refused
        // here, with the reason, whatever the helper does.
        {
            const testsupport::ScopedOverride<WebViewFactory *> helperViews(webViewFactoryOverride(), nullptr);
            TWebBrowser browser;
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, browser.Navigate(u"http://[::1"_s));
        }
        // The program itself never makes the engine's OpenGL context.
        QVERIFY(!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    }

    void pauseRule_data()
    {
        QTest::addColumn<quint32>("start");
        QTest::addColumn<quint32>("now");
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("over");
        constexpr quint32 top = std::numeric_limits<quint32>::max();
        QTest::newRow("3 of 3 ms") << 100u << 103u << 3 << false;
        QTest::newRow("4 of 3 ms") << 100u << 104u << 3 << true;
        QTest::newRow("wrapped, 3 ms") << top - 1 << 1u << 3 << false;
        QTest::newRow("wrapped, 4 ms") << top - 1 << 2u << 3 << true;
        QTest::newRow("wrapped at the last tick") << top << 3u << 3 << true;
        QTest::newRow("no time, n 0") << 7u << 7u << 0 << false;
        QTest::newRow("no time, n -1") << 7u << 7u << -1 << true;
        QTest::newRow("longest wait") << 0u << top << std::numeric_limits<int>::max() << true;
        QTest::newRow("almost longest") << 10u << 9u + 0x7FFFFFFFu << std::numeric_limits<int>::max() << false;
    }

    void pauseRule()
    {
        QFETCH(quint32, start);
        QFETCH(quint32, now);
        QFETCH(int, n);
        QFETCH(bool, over);
        QCOMPARE(waitIsOver(start, now, n), over);
    }

    void pauseRunsEventsAndWaits()
    {
        bool ran = false;
        QTimer::singleShot(0, this, [&] { ran = true; });
        Form2->pause(-1); // returns at once, after one pass of the events
        QVERIFY(ran);
        const quint32 start = tickCount();
        Form2->pause(5);
        QVERIFY(tickCount() - start > 5);
    }
};

QTEST_MAIN(TestNewsWindow)
#include "tst_newswindow.moc"
