#include "app/startup.h"

#include "app/startpath.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/addresses.h"
#include "kit/application.h"
#ifndef _WIN32
#include "kit/webview/inprocess/localwebview.h"
#endif
#include "kit/messagebox.h"
#include "kit/system.h"
#include "rates/earlydownload.h"
#include "rates/http/http.h"
#include "rates/httploader.h"
#include "rates/ratesplace.h"
#include "base/paths.h"

#include <QScopeGuard>
#include <QScreen>
#include <QTimer>

#ifdef QUORVEL_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include <cstdlib>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace quorvel {

namespace {
[[noreturn]] void fatal(const std::exception &e)
{
    showMessageBox({QStringLiteral("Quorvel"), QString::fromUtf8(e.what()), BoxIcon::Error});
    std::exit(1);
}
} // namespace

void createForms(std::unique_ptr<rates::EarlyDownload> ratesDownload)
{
    try {
        new TForm1(std::move(ratesDownload));
    } catch (const std::exception &e) {
        Form1 = nullptr;
        fatal(e);
    }
    try {
        new TForm2();
    } catch (const std::exception &e) {
        Form2 = nullptr;
        fatal(e);
    }
}

namespace {
// The main window in the state its starter asked for.
void showMainWindow(TApplication &app, QWidget &window)
{
    auto made = qScopeGuard([&] { app.setMainForm(&window); });
    switch (requestedStartShow()) {
    case StartShow::Maximized:
        window.showMaximized();
        return;
    case StartShow::MinimizedWithoutActivation:
        made.dismiss();
        app.showMinimizedApplication(&window);
        return;
    case StartShow::Normal:
        break;
    }
    window.show();
}

#ifdef QUORVEL_HAVE_FONTCONFIG
// Reads the font configuration on a thread of its own while the application
// object is made, which needs no font: the toolkit would otherwise read it
// at the first text it measures, on the start's path. It is the dearest
// single step of the start, and loads no library, so it never waits for the
// HTTP module's load as the application object does. Fontconfig makes its
// configuration once even when two threads ask at the same moment, so a
// font asked for before the reading ends is still right; wait() is called
// before the first one so that it is not read twice.
class FontConfigurationReading
{
public:
    FontConfigurationReading()
    {
        try {
            m_thread = std::thread([] { FcInit(); });
        } catch (const std::system_error &) {
            FcInit();
        }
    }
    ~FontConfigurationReading() { wait(); }
    FontConfigurationReading(const FontConfigurationReading &) = delete;
    FontConfigurationReading &operator=(const FontConfigurationReading &) = delete;

    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};
#else
class FontConfigurationReading
{
public:
    void wait() {}
};
#endif
} // namespace

std::unique_ptr<rates::EarlyDownload> beginRatesDownload()
{
    // The HTTP module is loaded, used and unloaded on the download's thread.
    try {
        return std::make_unique<rates::EarlyDownload>(addresses().bankDaily.toStdString(), rates::ratesFilePath(),
                                                      rates::httpPort, &rates::downloadBesideExecutable);
    } catch (const std::system_error &) {
        return nullptr;
    }
}

int runProgram(int argc, char **argv)
{
    // Before anything else: it may set the environment, which no other thread
    // may be reading meanwhile.
    prepareBeforeApplication();
#ifndef _WIN32
    prepareLocalWebEngine();
#endif
    // The main window needs the rates file first thing, and fetching it needs
    // no window: begin at once. Its thread loads the HTTP module and the TLS
    // libraries, and only one library loads at a time, so the application
    // object, which loads its platform plugin first thing, waits for part of
    // that load. Begun once the application object exists, the download came
    // later than the main window more often, and the module's libraries came
    // on top of the windows' memory.
    std::unique_ptr<rates::EarlyDownload> ratesDownload = beginRatesDownload();
    FontConfigurationReading fontConfiguration;
    TApplication app(argc, argv);
    // The style's set-up is the first to ask for a font.
    fontConfiguration.wait();
    prepareAfterApplication();
    createForms(std::move(ratesDownload));

    showMainWindow(app, *Form1);
    // The start-up benchmark times the program up to its first painted main
    // window and reads its memory then.
    if (qEnvironmentVariableIntValue("QUORVEL_BENCH_REPORT_PAINT") != 0)
        Form1->reportFirstPaint();
    const int code = TApplication::exec();

    delete Form2;
    Form2 = nullptr;
    delete Form1;
    Form1 = nullptr;
    return code;
}

} // namespace quorvel
