// The system's web browser control as the page view on Windows, made through
// the browser control the windows use: hosted in the page area's own native
// window, following its size and the keyboard, its failures shown as the
// error report shows them.

#include "kit/webview/webview.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <windows.h>

#include <memory>
#include <stdexcept>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;

namespace {

HWND nativeWindow(QWidget *w)
{
    return reinterpret_cast<HWND>(w->winId());
}

// The window the area holds: the control's own, its only child.
HWND controlWindow(QWidget *area)
{
    return GetWindow(nativeWindow(area), GW_CHILD);
}

QSize clientSize(HWND window)
{
    RECT r{};
    GetClientRect(window, &r);
    return {int(r.right - r.left), int(r.bottom - r.top)};
}

bool keyboardIn(HWND window)
{
    const HWND focused = GetFocus();
    return focused && (focused == window || IsChild(window, focused));
}

void sendKey(WORD key, bool shift)
{
    std::vector<INPUT> inputs;
    const auto add = [&](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    if (shift)
        add(VK_SHIFT, false);
    add(key, false);
    add(key, true);
    if (shift)
        add(VK_SHIFT, true);
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

void clickInside(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    INPUT inputs[2]{};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
}

// Counts the window's activations and deactivations.
class ActivationCount final : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// A window with the browser control between two edit boxes, in that tab
// order, as the program ships it (no page view put in its place).
struct Hosted {
    Hosted()
    {
        auto *layout = new QVBoxLayout(&top);
        before = new QLineEdit(&top);
        browser = new TWebBrowser(&top);
        after = new QLineEdit(&top);
        layout->addWidget(before);
        layout->addWidget(browser, 1);
        layout->addWidget(after);
        top.resize(400, 300);
        browser->loadEngine();
        top.show();
    }
    QWidget *area() const { return browser->focusProxy(); }

    QWidget top;
    QLineEdit *before = nullptr;
    TWebBrowser *browser = nullptr;
    QLineEdit *after = nullptr;
};

} // namespace

class TestSystemWebView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The control's window is the area's only child, inside the window that
    // holds the area, and keeps the area's size as it changes.
    void controlLivesInTheArea()
    {
        Hosted hosted;
        QVERIFY(QTest::qWaitForWindowExposed(&hosted.top));
        QWidget *area = hosted.area();
        QVERIFY(area && area != hosted.browser);
        const HWND control = controlWindow(area);
        QVERIFY(control);
        QCOMPARE(GetParent(control), nativeWindow(area));
        QCOMPARE(GetAncestor(control, GA_ROOT), nativeWindow(&hosted.top));
        // Only the area is native below the window: the controls beside it
        // stay the toolkit's own.
        QVERIFY(!hosted.before->testAttribute(Qt::WA_NativeWindow));
        QVERIFY(!hosted.browser->internalWinId());
        QVERIFY(IsWindowVisible(control));

        for (const QSize size : {QSize(640, 480), QSize(220, 160), QSize(500, 420)}) {
            hosted.top.resize(size);
            QTRY_COMPARE(clientSize(nativeWindow(area)), area->size() * area->devicePixelRatio());
            QTRY_COMPARE(clientSize(control), clientSize(nativeWindow(area)));
        }
    }

    // A failure comes with the control's or the system's text, cleaned as
    // the error report shows it; an empty or malformed address is the
    // control's affair.
    void failuresCarryText()
    {
        Hosted hosted;
        try {
            hosted.browser->GoBack(); // nothing to go back to
            QFAIL("going back from a fresh history was taken");
        } catch (const std::runtime_error &e) {
            const QString text = QString::fromUtf8(e.what());
            QVERIFY2(!text.isEmpty() && !text.endsWith(u'.') && !text.endsWith(u' '), e.what());
        }
        for (const QString &address : {QString(), u"hello world"_s}) {
            try {
                hosted.browser->Navigate(address);
            } catch (const std::runtime_error &e) {
                QVERIFY2(*e.what(), "a failure without text");
            }
        }
    }

    // The keyboard goes into the control when our focus does, and comes out
    // again with it; a click into the control moves our focus there; Tab
    // and Shift+Tab that the page has no use for move on to our controls.
    // None of it is an activation of the window.
    void keyboardFollowsTheFocus()
    {
        Hosted hosted;
        hosted.top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&hosted.top));
        QWidget *area = hosted.area();
        const HWND control = controlWindow(area);
        ActivationCount activations;
        hosted.top.installEventFilter(&activations);

        hosted.before->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(hosted.before->hasFocus());
        QVERIFY(!keyboardIn(control));
        QTest::keyClick(hosted.before, Qt::Key_Tab);
        QTRY_VERIFY(area->hasFocus());
        QTRY_VERIFY(keyboardIn(control));

        // Typed keys reach the box that has our focus, not the page.
        hosted.after->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(!keyboardIn(control));
        sendKey('Q', false);
        QTRY_COMPARE(hosted.after->text(), u"q"_s);

        clickInside(control);
        QTRY_VERIFY(area->hasFocus());
        QTRY_VERIFY(keyboardIn(control));

        sendKey(VK_TAB, false);
        QTRY_VERIFY(hosted.after->hasFocus());
        QTRY_VERIFY(!keyboardIn(control));

        area->setFocus(Qt::BacktabFocusReason);
        QTRY_VERIFY(keyboardIn(control));
        sendKey(VK_TAB, true);
        QTRY_VERIFY(hosted.before->hasFocus());
        QTRY_VERIFY(!keyboardIn(control));

        QCOMPARE(activations.count, 0);
        QVERIFY(hosted.top.isActiveWindow());
    }

    // The control goes with the browser control that holds it, also in the
    // middle of a navigation; nothing of it is left behind.
    void goesWithItsHolder()
    {
        HWND control = nullptr;
        {
            Hosted hosted;
            control = controlWindow(hosted.area());
            QVERIFY(IsWindow(control));
            hosted.browser->Navigate(u"http://127.0.0.1:1/news/mo.html"_s);
        }
        QVERIFY(!IsWindow(control));
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(TestSystemWebView)
#include "tst_systemwebview_win.moc"
