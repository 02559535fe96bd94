// The converter window's start and one choice, as a user meets them, with
// the program's folder turning read-only in between: the start downloads
// ADDRESS into the rates file, the folder of this executable is made
// read-only, and the Japanese yen is chosen with the keyboard. Prints the
// rates file's path, then the rate shown, then every box's text.
//
//     ratechoice_probe ADDRESS
#include "forms/Unit1.h"
#include "forms/addresses.h"
#include "kit/application.h"
#include "kit/messagebox.h"
#include "rates/earlydownload.h"
#include "rates/http/http.h"
#include "rates/httploader.h"
#include "rates/ratesplace.h"
#include "base/paths.h"
#include "tests/support/otherthreads.h"
#include "ui_Unit1.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

#include <cstdio>
#include <memory>

using namespace quorvel;

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ratechoice_probe ADDRESS\n");
        return 2;
    }
    // The window is never looked at, only its captions.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string path = rates::ratesFilePath(); // at the start, as the program decides it
    std::printf("%s\n", path.c_str());
    TApplication app(argc, argv);
    QStringList boxes;
    messageBoxHook() = [&boxes](const BoxRequest &r) { boxes << r.text; };
    addresses() = makeAddresses(QString::fromUtf8(argv[1]), QStringLiteral("http://127.0.0.1:1/"),
                                QStringLiteral("http://127.0.0.1:1/news/"));

    auto *form = new TForm1(std::make_unique<rates::EarlyDownload>(argv[1], path, rates::httpPort,
                                                                   &rates::downloadBesideExecutable));
    const QByteArray folder = QFile::encodeName(QCoreApplication::applicationDirPath());
    if (::chmod(folder.constData(), 0555) != 0) {
        std::perror("chmod");
        return 1;
    }
    form->show();
    form->ui->ComboBox1->setFocus();
    QTest::keyClick(form->ui->ComboBox1, Qt::Key_Down); // US dollar to Japanese yen
    std::printf("%s %s\n", qPrintable(form->ui->Label2->text()), qPrintable(form->ui->Label3->text()));
    for (const QString &box : boxes)
        std::printf("box: %s\n", qPrintable(box));
    delete form;
    testsupport::waitForOtherThreads();
    return 0;
}
