// The system's web browser control hosted in a plain window of ours: made
// inside it and following its size, navigations taken, its events and its
// failures passed on, nothing left behind when it goes. Under Wine the control
// takes navigations but draws no page.

#include "kit/webview/windows/browsercontrol_win.h"
#include "kit/webview/windows/olefailure_win.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <windows.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;

namespace {

bool underWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

QSize clientSize(HWND window)
{
    RECT r{};
    GetClientRect(window, &r);
    return {int(r.right - r.left), int(r.bottom - r.top)};
}

// A top-level window with a child window to hold the control, made and
// destroyed on the calling thread.
class HostWindow
{
public:
    HostWindow()
    {
        static const ATOM windowClass = [] {
            WNDCLASSW c{};
            c.lpfnWndProc = DefWindowProcW;
            c.hInstance = GetModuleHandleW(nullptr);
            c.lpszClassName = L"QuorvelBrowserHostTest";
            return RegisterClassW(&c);
        }();
        Q_UNUSED(windowClass);
        top = CreateWindowW(L"QuorvelBrowserHostTest", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                            20, 20, 480, 360, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        host = CreateWindowW(L"QuorvelBrowserHostTest", L"area", WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 8, 24, 425,
                             300, top, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~HostWindow() { DestroyWindow(top); }
    HostWindow(const HostWindow &) = delete;
    HostWindow &operator=(const HostWindow &) = delete;

    HWND top = nullptr;
    HWND host = nullptr;
};

struct Recorder final : BrowserEvents {
    void commandStateChanged(long command, bool enable) noexcept override { states.emplace_back(command, enable); }
    void documentCompleted() noexcept override { ++completed; }
    bool seen(long command, bool enable) const
    {
        for (const auto &s : states)
            if (s == std::pair(command, enable))
                return true;
        return false;
    }
    std::vector<std::pair<long, bool>> states;
    int completed = 0;
};

QString text(const std::wstring &s)
{
    return QString::fromStdWString(s);
}

} // namespace

class TestBrowserHost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void failureText_data()
    {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expected"); // empty: the system's message
        QTest::newRow("the control's description") << qint64(E_FAIL) << u"Adresse introuvable."_s
                                                   << u"Adresse introuvable."_s;
        QTest::newRow("a description beyond ASCII") << qint64(E_FAIL) << u"\u00c9chec d\u2019acc\u00e8s"_s
                                                    << u"\u00c9chec d\u2019acc\u00e8s"_s;
        QTest::newRow("the system's message") << qint64(E_NOTIMPL) << QString() << QString();
        QTest::newRow("no message for the code") << qint64(0x80041234) << QString() << u"Erreur OLE 80041234"_s;
    }
    void failureText()
    {
        QFETCH(qint64, code);
        QFETCH(QString, description);
        QFETCH(QString, expected);
        const QString text = QString::fromStdString(oleFailureText(HRESULT(code), description.toStdWString()));
        if (expected.isEmpty()) {
            QVERIFY2(!text.isEmpty() && !text.startsWith(u"Erreur OLE"_s), qPrintable(text));
            QVERIFY2(!text.endsWith(u'\n') && !text.endsWith(u'\r'), qPrintable(text));
        } else {
            QCOMPARE(text, expected);
        }
    }

    // The control's window is the host's child, fills it, and takes each
    // place it is given.
    void hostedInTheWindow()
    {
        HostWindow window;
        Recorder events;
        BrowserControl control(window.host, &events);
        const HWND own = control.window();
        QVERIFY(IsWindow(own));
        QCOMPARE(GetParent(own), window.host);
        QCOMPARE(GetAncestor(own, GA_ROOT), window.top);
        QVERIFY(IsWindowVisible(own));
        QCOMPARE(clientSize(own), clientSize(window.host));

        for (const RECT bounds : {RECT{0, 0, 200, 100}, RECT{0, 0, 640, 480}, RECT{0, 0, 1, 1}}) {
            control.setBounds(bounds);
            QTRY_COMPARE(clientSize(own), QSize(int(bounds.right), int(bounds.bottom)));
        }
    }

    // Navigations are taken and the control tells where it is; its first
    // reports say that neither back nor forward is possible.
    void navigationsAreTaken()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile page(dir.filePath(u"page.html"_s));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html><body><a href=\"page.html\">again</a></body></html>");
        page.close();

        HostWindow window;
        Recorder events;
        BrowserControl control(window.host, &events);
        QCOMPARE(text(control.locationUrl()), QString());

        control.navigate(L"about:blank");
        QTRY_COMPARE(text(control.locationUrl()), u"about:blank"_s);
        control.navigate(QUrl::fromLocalFile(page.fileName()).toString().toStdWString());
        QTRY_VERIFY2(text(control.locationUrl()).endsWith(u"page.html"_s), qPrintable(text(control.locationUrl())));
        QTRY_VERIFY(events.seen(CSC_NAVIGATEBACK, false));
        QTRY_VERIFY(events.seen(CSC_NAVIGATEFORWARD, false));

        // A page that is drawn completes; Wine draws none without its Gecko
        // engine, and says nothing.
        if (!QTest::qWaitFor([&] { return events.completed > 0; }, 10000) && underWine())
            QSKIP("Wine draws no page here, and reports no completed document");
        QVERIFY(events.completed > 0);
    }

    // A failure the control reports comes with a text.
    void failuresCarryText()
    {
        HostWindow window;
        Recorder events;
        BrowserControl control(window.host, &events);
        try {
            control.goBack(); // nothing to go back to
            QFAIL("going back from a fresh history was taken");
        } catch (const std::runtime_error &e) {
            QVERIFY2(*e.what(), "a failure without text");
        }
    }

    // Made and dropped again and again, also in the middle of a navigation:
    // no window of the control stays, and OLE is left as it was found.
    void leavesNothingBehind()
    {
        const HRESULT before = OleInitialize(nullptr);
        OleUninitialize();
        QCOMPARE(before, S_OK); // nothing else in this thread holds OLE
        HostWindow window;
        for (int i = 0; i < 10; ++i) {
            HWND own = nullptr;
            {
                auto events = std::make_unique<Recorder>();
                BrowserControl control(window.host, events.get());
                own = control.window();
                control.navigate(i % 2 ? L"http://127.0.0.1:1/news/mo.html" : L"about:blank");
                if (i % 3 == 0)
                    QTest::qWait(20); // events on their way
            }
            QVERIFY2(!IsWindow(own), qPrintable(QString::number(i)));
            QCoreApplication::processEvents();
        }
        const HRESULT after = OleInitialize(nullptr);
        OleUninitialize();
        QCOMPARE(after, S_OK);
    }

    // A thread in the multithreaded apartment cannot hold the control: the
    // failure says so, and nothing of OLE is taken from that thread.
    void otherApartmentRefused()
    {
        QString failure;
        bool made = false;
        std::thread([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            {
                HostWindow window;
                Recorder events;
                try {
                    BrowserControl control(window.host, &events);
                    made = true;
                } catch (const std::runtime_error &e) {
                    failure = QString::fromUtf8(e.what());
                }
            }
            CoUninitialize();
        }).join();
        QVERIFY(!made);
        QVERIFY(!failure.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBrowserHost)
#include "tst_browserhost_win.moc"
