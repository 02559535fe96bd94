#include "app/startup.h"

#include "app/startpath.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/addresses.h"
#include "kit/application.h"
#ifndef _WIN32
#include "kit/localwebview.h"
#endif
#include "kit/messagebox.h"
#include "rates/earlydownload.h"
#include "rates/http.h"
#include "rates/httploader.h"
#include "rates/paths.h"

#include <QScreen>
#include <QTimer>

#ifdef QUORVEL_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include <cstdlib>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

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
// The main window in the state its starter asked for: on Windows, maximised
// or minimised without activation when the shortcut or the starting program
// says so. Elsewhere no platform gives such a request, so it opens normal.
void showMainWindow(QWidget &window)
{
#ifdef _WIN32
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ::GetStartupInfoW(&startup);
    if ((startup.dwFlags & STARTF_USESHOWWINDOW) != 0) {
        if (startup.wShowWindow == SW_SHOWMAXIMIZED) {
            window.showMaximized();
            return;
        }
        if (startup.wShowWindow == SW_SHOWMINNOACTIVE) {
            window.setAttribute(Qt::WA_ShowWithoutActivating);
            window.showMinimized();
            return;
        }
    }
#endif
    window.show();
}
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
    // no window: begin at once. Its thread loads the HTTP module's thirty-odd
    // libraries, and only one library loads at a time: the toolkit's start,
    // which loads its platform plugin first thing, would wait for all of them.
    // Loaded here before the thread, the whole load is on the start's path;
    // loaded once the application object exists, the module's libraries come
    // on top of the windows' memory.
    std::unique_ptr<rates::EarlyDownload> ratesDownload = beginRatesDownload();
    // Meanwhile this thread reads the font configuration, which loads no
    // library: the toolkit would read it at the first text it measures, and
    // finds it read. It is the dearest single step of the start, and long
    // enough for the module to be in when the toolkit's start comes.
#ifdef QUORVEL_HAVE_FONTCONFIG
    FcInit();
#endif
    TApplication app(argc, argv);
    prepareAfterApplication();
    createForms(std::move(ratesDownload));

    showMainWindow(*Form1);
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
