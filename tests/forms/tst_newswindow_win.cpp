// The news window with the system's web browser control as its page, the
// news pages read from files: the control inside the window's page area
// through both layouts and a close, the first command states on the
// buttons, and the window's navigations reaching the control.

#include "forms/Unit2.h"
#include "forms/addresses.h"
#include "kit/messagebox.h"
#include "kit/randomdraw.h"
#include "kit/webview/webview.h"
#include "tests/support/scopedoverride.h"
#include "ui_Unit2.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <windows.h>

#include <vector>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;

namespace {

HWND nativeWindow(QWidget *w)
{
    return reinterpret_cast<HWND>(w->winId());
}

// The window's outer rectangle as Windows reports it.
QRect windowRect(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return {QPoint(int(r.left), int(r.top)), QSize(int(r.right - r.left), int(r.bottom - r.top))};
}

QByteArray described(const QRect &r)
{
    return QByteArray::number(r.width()) + 'x' + QByteArray::number(r.height()) + " at " + QByteArray::number(r.x())
        + ',' + QByteArray::number(r.y());
}

QSize clientSize(HWND window)
{
    RECT r{};
    GetClientRect(window, &r);
    return {int(r.right - r.left), int(r.bottom - r.top)};
}

// The page folder with the two news pages.
QString writeNewsPages(const QTemporaryDir &dir)
{
    for (const char *name : {"mo.html", "mu.html"}) {
        QFile page(dir.filePath(QString::fromLatin1(name)));
        if (!page.open(QIODevice::WriteOnly))
            return {};
        page.write("<html><body><p>news</p></body></html>");
    }
    return QUrl::fromLocalFile(dir.path()).toString() + u'/';
}

// The news window of one case, gone with the case however it ends.
struct NewsWindowOfTheCase {
    NewsWindowOfTheCase()
    {
        const testsupport::ScopedOverride hidden(scriptedDraws(), {0});
        new TForm2;
    }
    ~NewsWindowOfTheCase()
    {
        delete Form2;
        Form2 = nullptr;
    }
    NewsWindowOfTheCase(const NewsWindowOfTheCase &) = delete;
    NewsWindowOfTheCase &operator=(const NewsWindowOfTheCase &) = delete;
};

} // namespace

class TestNewsWindowControl : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir pages;
    std::vector<BoxRequest> boxes;
    const testsupport::ScopedOverride<MessageBoxHook> capturedBoxes{
        messageBoxHook(), [this](const BoxRequest &r) { boxes.push_back(r); }};
    const testsupport::ScopedOverride<Addresses> newsInFiles{
        addresses(), makeAddresses(u"http://127.0.0.1:1/stats/eurofxref/eurofxref-daily.xml"_s,
                                   u"http://127.0.0.1:1/"_s, writeNewsPages(pages))};

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(pages.isValid());
        QVERIFY(addresses().newsStart.startsWith(u"file:"_s));
        QVERIFY(QFile::exists(pages.filePath(u"mu.html"_s)));
    }

    void controlFollowsTheWindow()
    {
        const NewsWindowOfTheCase window;
        Ui::TForm2 *ui = Form2->ui;
        TWebBrowser *browser = ui->WebBrowser1;

        Form2->creashow();
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        QWidget *area = browser->focusProxy();
        QVERIFY(area);
        const HWND control = GetWindow(nativeWindow(area), GW_CHILD);
        QVERIFY(control);
        QCOMPARE(GetAncestor(control, GA_ROOT), nativeWindow(Form2));
        const auto fitsTheBrowser = [&] {
            return clientSize(control) == browser->size() * browser->devicePixelRatio();
        };
        const auto sizes = [&] {
            const QSize c = clientSize(control);
            const QSize a = clientSize(nativeWindow(area));
            return QByteArray::number(c.width()) + 'x' + QByteArray::number(c.height()) + " in an area of "
                + QByteArray::number(a.width()) + 'x' + QByteArray::number(a.height()) + " for a browser of "
                + QByteArray::number(browser->width()) + 'x' + QByteArray::number(browser->height());
        };
        QTRY_VERIFY2(fitsTheBrowser(), sizes().constData());
        const QSize compact = browser->size();
        QVERIFY(GetWindowLongW(nativeWindow(Form2), GWL_STYLE) & WS_SYSMENU);

        // The activation loaded the start page; the control's first reports
        // say there is nowhere to go back or forward to.
        QTRY_VERIFY(browser->LocationURL().endsWith(u"mo.html"_s));
        QTRY_VERIFY(!ui->JvXPButton2->isEnabled());
        QTRY_VERIFY(!ui->JvXPButton3->isEnabled());

        // Magnified, the control fills the larger browser, and goes on to
        // the main page.
        QTest::mouseClick(ui->Button1, Qt::LeftButton);
        QTRY_VERIFY(browser->width() > 425);
        QTRY_VERIFY2(fitsTheBrowser(), sizes().constData());
        QTRY_VERIFY(browser->LocationURL().endsWith(u"mu.html"_s));
        // The whole screen, as Windows counts the window.
        const HWND news = nativeWindow(Form2);
        const QRect screen(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        QTRY_VERIFY2(windowRect(news) == screen, described(windowRect(news)).constData());

        // "Go" hands the address box's text to the control.
        ui->Edit1->setText(u"about:blank"_s);
        QTest::mouseClick(ui->JvXPButton1, Qt::LeftButton);
        QTRY_COMPARE(browser->LocationURL(), u"about:blank"_s);

        // Closed and opened again: the same control, back in the compact
        // browser, never destroyed in between.
        QVERIFY(Form2->close());
        QVERIFY(IsWindow(control));
        Form2->creashow();
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        QCOMPARE(GetWindow(nativeWindow(area), GW_CHILD), control);
        // Back in the compact layout, where it was restored to, with its
        // close box: Windows draws one only on a window with a system menu.
        const HWND compactNews = nativeWindow(Form2);
        QTRY_VERIFY2(windowRect(compactNews) == QRect(252, 85, 447, 439), described(windowRect(compactNews)).constData());
        QVERIFY(GetWindowLongW(compactNews, GWL_STYLE) & WS_SYSMENU);
        QVERIFY(GetWindowLongW(compactNews, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
        QCOMPARE(browser->size(), compact);
        QTRY_VERIFY2(fitsTheBrowser(), sizes().constData());
        QTRY_VERIFY(browser->LocationURL().endsWith(u"mo.html"_s));

        QVERIFY(boxes.empty());
    }
};

QTEST_MAIN(TestNewsWindowControl)
#include "tst_newswindow_win.moc"
