#include "app/startup.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/addresses.h"
#include "kit/application.h"
#include "kit/messagebox.h"
#include "kit/numberrules.h"
#include "rates/earlydownload.h"
#include "rates/http/http.h"
#include "rates/httploader.h"
#include "rates/ratesplace.h"
#include "base/paths.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/messagecapture.h"
#include "tests/support/ratesfiles.h"
#include "tests/support/scopedoverride.h"
#include "tests/support/watchdog.h"
#include "ui_Unit1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;

namespace {

const QByteArray kFeed =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gesmes:Envelope>\n"
    "\t<Cube>\n"
    "\t\t<Cube time='2026-12-15'>\n"
    "\t\t\t<Cube currency='USD' rate='1.0865'/>\n"
    "\t\t\t<Cube currency='JPY' rate='161.58'/>\n"
    "\t\t\t<Cube currency='BGN' rate='1.9558'/>\n"
    "\t\t\t<Cube currency='ZAR' rate='20.1234'/>\n"
    "\t\t</Cube>\n"
    "\t</Cube>\n"
    "</gesmes:Envelope>\n";

QString ratesPath()
{
    return QString::fromStdString(rates::ratesFilePath());
}

// The rates file as the file errors quote it: Windows gives the full name with
// its own separators.
QString quotedPath()
{
    return QDir::toNativeSeparators(ratesPath());
}

bool writeFeed(const QByteArray &bytes)
{
    return testsupport::writeFile(ratesPath(), bytes);
}

#ifdef _WIN32
// The system's own words for an error, as the file errors quote them: trailing
// blanks and full stops dropped.
QString systemReason(DWORD code)
{
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString reason = text != nullptr ? QString::fromWCharArray(text) : QString();
    LocalFree(text);
    while (!reason.isEmpty() && (reason.back().isSpace() || reason.back() == u'.'))
        reason.chop(1);
    return reason;
}
#endif

} // namespace

class TestConverter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        shown.clear();
        QDir().rmdir(ratesPath());
        QFile::remove(ratesPath());
        setDecimalMark(',');
    }

    void cleanup()
    {
        delete Form2;
        Form2 = nullptr;
        delete Form1;
        Form1 = nullptr;
        QDir().rmdir(ratesPath());
    }

    // Start-up fetches the daily file into the rates file and shows the
    // dollar's rate; choices afterwards never touch the network.
    void startupShowsTheDollarRateFromTheServer()
    {
        const std::string body(kFeed.constData(), static_cast<std::size_t>(kFeed.size()));
        testsupport::LoopbackServer server(testsupport::LoopbackServer::replies(
            {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body}));
        const testsupport::ScopedOverride served(
            addresses(), makeAddresses(QString::fromStdString(server.url("/stats/eurofxref/eurofxref-daily.xml")),
                                       u"http://127.0.0.1:1/"_s, u"http://127.0.0.1:1/news/"_s));
        new TForm1; // alone: the news window's own draw must not add boxes here
        const QString mark(QChar::fromLatin1(decimalMark())); // the system locale's
        QVERIFY2(shown.empty(), shown.empty() ? "" : qPrintable(shown[0].text));
        QCOMPARE(server.requests().size(), std::size_t(1));
        QVERIFY(server.requests()[0].starts_with("GET /stats/eurofxref/eurofxref-daily.xml HTTP/1.1\r\n"));
        QFile file(ratesPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kFeed);
        QCOMPARE(Form1->ui->ComboBox1->currentIndex(), 0);
        QCOMPARE(Form1->ui->GroupBox2->title(), u"USD"_s);
        QCOMPARE(Form1->ui->Label2->text(), u"USD"_s);
        QCOMPARE(Form1->ui->Label3->text(), u"1"_s + mark + u"0865"_s);
        choose(Form1, 1);
        QCOMPARE(Form1->ui->Label3->text(), u"161"_s + mark + u"58"_s);
        QCOMPARE(server.requests().size(), std::size_t(1));
    }

    // The program begins the download before any window exists and hands it
    // to the main window, which collects it where it would otherwise fetch:
    // one request in all, and the same boxes as a download of its own.
    void collectsTheDownloadBegunAtStart_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("fileBlocked"); // a folder where the rates file goes
        QTest::addColumn<QString>("box");      // start of the one box shown; empty: none
        QTest::addColumn<bool>("rateShown");
        QTest::addColumn<QString>("cause");    // on standard error; empty: no download failed

        QTest::newRow("served") << "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kFeed.size()) +
                                       "\r\n\r\n" + kFeed
                                << false << QString() << true << QString();
        QTest::newRow("not found") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n") << false
                                   << u"Not possible to download"_s << false << u"status 404"_s;
        QTest::newRow("file blocked") << QByteArray() << true << u"Impossible de créer le fichier \""_s + quotedPath()
                                      << false << QString();
    }

    void collectsTheDownloadBegunAtStart()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, fileBlocked);
        QFETCH(QString, box);
        QFETCH(bool, rateShown);
        QFETCH(QString, cause);

        testsupport::LoopbackServer server(testsupport::LoopbackServer::replies({reply.toStdString()}));
        const QString address = QString::fromStdString(server.url("/stats/eurofxref/eurofxref-daily.xml"));
        const testsupport::ScopedOverride served(
            addresses(), makeAddresses(address, u"http://127.0.0.1:1/"_s, u"http://127.0.0.1:1/news/"_s));
        if (fileBlocked)
            QVERIFY(QDir().mkdir(ratesPath()));
        const testsupport::MessageCapture messages;
        new TForm1(beginRatesDownload());

        // The box says only that it failed; standard error says why.
        if (cause.isEmpty()) {
            QVERIFY2(!messages.contains(u"Not possible to download"), qPrintable(messages.warnings().join(u'\n')));
        } else {
            QVERIFY2(messages.contains(u"Not possible to download "_s + address + u": "_s),
                     qPrintable(messages.warnings().join(u'\n')));
            QVERIFY2(messages.contains(cause), qPrintable(messages.warnings().join(u'\n')));
        }

        QCOMPARE(shown.size(), std::size_t(box.isEmpty() ? 0 : 1));
        if (!box.isEmpty())
            QVERIFY2(shown[0].text.startsWith(box), qPrintable(shown[0].text));
        QCOMPARE(server.requests().size(), std::size_t(fileBlocked ? 0 : 1));
        QCOMPARE(Form1->ui->Label3->text().isEmpty(), !rateShown);
        if (!fileBlocked)
            QVERIFY(QFile::exists(ratesPath()));
    }

    // The window collects the download it is handed, whatever address it was
    // begun for, and does not fetch again: the address the window would use
    // itself refuses, and a second download would leave the file empty.
    void usesTheDownloadItIsHandedAndNoOther()
    {
        const std::string body(kFeed.constData(), static_cast<std::size_t>(kFeed.size()));
        testsupport::LoopbackServer server(testsupport::LoopbackServer::replies(
            {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body}));
        createForms(std::make_unique<rates::EarlyDownload>(server.url("/elsewhere/daily.xml"), rates::ratesFilePath(),
                                                           rates::httpPort, &rates::downloadBesideExecutable));

        for (const BoxRequest &r : shown)
            QCOMPARE_NE(r.text, u"Not possible to download"_s);
        QCOMPARE(server.requests().size(), std::size_t(1));
        QVERIFY(server.requests()[0].starts_with("GET /elsewhere/daily.xml HTTP/1.1\r\n"));
        QFile file(ratesPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kFeed);
        const QString mark(QChar::fromLatin1(decimalMark())); // the system locale's
        QCOMPARE(Form1->ui->Label3->text(), u"1"_s + mark + u"0865"_s);
    }

    void failedDownloadLeavesRateEmptyAndChoicesKeepIt()
    {
        const testsupport::MessageCapture messages;
        auto *form = makeForm();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].text, u"Not possible to download"_s);
        QVERIFY2(messages.contains(u"Not possible to download "_s + addresses().bankDaily + u": "_s),
                 qPrintable(messages.warnings().join(u'\n')));
        QCOMPARE(shown[0].caption, u"Quorvel"_s);
        QCOMPARE(shown[0].icon, BoxIcon::None);
        QVERIFY(QFile::exists(ratesPath()));
        QCOMPARE(form->ui->Label3->text(), QString());
        QCOMPARE(form->ui->ComboBox1->currentText(), u"US dollar "_s);
        QCOMPARE(form->ui->GroupBox2->title(), u"USD"_s);

        choose(form, 1);
        QCOMPARE(form->ui->GroupBox2->title(), u"JPY"_s);
        QCOMPARE(form->ui->Label2->text(), u"JPY"_s);
        QCOMPARE(form->ui->Label3->text(), QString());
    }

    // The rates file is read again at every choice, never the network.
    void choosingRowsShowsTheirCodesAndRates_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<char>("mark");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("rate");
        QTest::newRow("yen, comma") << 1 << ',' << u"JPY"_s << u"161,58"_s;
        QTest::newRow("rand, comma") << 33 << ',' << u"ZAR"_s << u"20,1234"_s;
        QTest::newRow("rand, point") << 33 << '.' << u"ZAR"_s << u"20.1234"_s;
        QTest::newRow("absent from the feed") << 3 << ',' << u"CYP"_s << QString();
        QTest::newRow("back to the dollar") << 0 << ',' << u"USD"_s << u"1,0865"_s;
    }
    void choosingRowsShowsTheirCodesAndRates()
    {
        QFETCH(int, row);
        QFETCH(char, mark);
        QFETCH(QString, code);
        QFETCH(QString, rate);
        auto *form = makeForm();
        QVERIFY(writeFeed(kFeed));
        setDecimalMark(mark);
        choose(form, row == 0 ? 5 : 0);
        choose(form, row);
        QCOMPARE(form->ui->GroupBox2->title(), code);
        QCOMPARE(form->ui->Label2->text(), code);
        QCOMPARE(form->ui->Label3->text(), rate);
    }

#ifndef _WIN32
    // The rates file's place is the start's: a choice made after the
    // program's folder turned read-only reads the file the start wrote there,
    // not an older one in the cache folder. Run as an unprivileged user, for
    // whom read-only holds (the superuser writes anyway).
    void choiceAfterTheFolderTurnedReadOnly()
    {
        QStringList runAs;
        if (::geteuid() == 0) {
            const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
            QVERIFY2(!setpriv.isEmpty(), "setpriv is needed to run the copy as an unprivileged user");
            runAs = {setpriv, u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"--"_s};
        }
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ReadOther | QFile::ExeOther));
        const QString bin = root.filePath(u"bin"_s);
        const QString cache = root.filePath(u"cache"_s);
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(QDir().mkpath(cache + u"/quorvel"_s));
        QVERIFY(QFile::copy(QStringLiteral(QUORVEL_RATECHOICE_PROBE), bin + u"/ratechoice_probe"_s));
        QVERIFY(QFile::copy(QStringLiteral(QUORVEL_HTTP_MODULE), bin + u"/quorvel_http.so"_s));
        // An older file where a read-only folder would send the rates.
        QVERIFY(testsupport::writeFile(cache + u"/quorvel/temp.xml"_s,
                                       "<Cube currency='USD' rate='9.99'/>\n<Cube currency='JPY' rate='99.99'/>\n"));
        if (::geteuid() == 0) {
            for (const QString &owned : {bin, bin + u"/ratechoice_probe"_s, bin + u"/quorvel_http.so"_s, cache,
                                         cache + u"/quorvel"_s, cache + u"/quorvel/temp.xml"_s})
                QVERIFY(::chown(QFile::encodeName(owned).constData(), 65534, 65534) == 0);
        }
        const auto restore = qScopeGuard([&] { ::chmod(QFile::encodeName(bin).constData(), 0755); });

        const QByteArray feed = "<Cube currency='USD' rate='1.0865'/>\n<Cube currency='JPY' rate='125.30'/>\n";
        testsupport::LoopbackServer server(testsupport::LoopbackServer::replies(
            {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(feed.size()) + "\r\n\r\n" + feed.toStdString()}));
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_CACHE_HOME"_s, cache);
        env.insert(u"HOME"_s, root.path());
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList command = runAs;
        command << bin + u"/ratechoice_probe"_s << QString::fromStdString(server.url("/daily.xml"));
        probe.start(command.takeFirst(), command);
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        const QStringList lines = QString::fromLocal8Bit(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), bin + u"/temp.xml"_s);
        QCOMPARE(QString(lines.value(1)).replace(u',', u'.'), u"JPY 125.30"_s);
        QCOMPARE(lines.size(), 2); // no box
        // The folder did turn read-only under the copy.
        QVERIFY(!(QFileInfo(bin).permissions() & QFile::WriteOwner));
    }
#endif

    void chooseByKeyboardRunsTheSelection()
    {
        auto *form = makeForm();
        QVERIFY(writeFeed(kFeed));
        form->show();
        form->ui->ComboBox1->setFocus();
        QTest::keyClick(form->ui->ComboBox1, Qt::Key_Down);
        QCOMPARE(form->ui->Label2->text(), u"JPY"_s);
        QCOMPARE(form->ui->Label3->text(), u"161,58"_s);
    }

    void deletedRatesFileShowsTheOpenErrorAfterTheCaptionsChanged()
    {
        auto *form = makeForm();
        QVERIFY(writeFeed(kFeed));
        choose(form, 0);
        QCOMPARE(form->ui->Label3->text(), u"1,0865"_s);
        QVERIFY(QFile::remove(ratesPath()));
        shown.clear();
        form->show();
        form->ui->ComboBox1->setFocus();
        QTest::keyClick(form->ui->ComboBox1, Qt::Key_Down); // through the event loop's error report
        QCOMPARE(form->ui->Label2->text(), u"JPY"_s);
        QCOMPARE(form->ui->GroupBox2->title(), u"JPY"_s);
        QCOMPARE(form->ui->Label3->text(), u"1,0865"_s);
        QCOMPARE(shown.size(), std::size_t(1));
        QVERIFY2(shown[0].text.startsWith(u"Impossible d'ouvrir le fichier \""_s + quotedPath() + u"\". "_s),
                 qPrintable(shown[0].text));
        QVERIFY(shown[0].text.endsWith(u'.'));
        QCOMPARE(shown[0].icon, BoxIcon::Error);
    }

    // Whatever another process puts at the rates file's place, a choice
    // returns at once with the file-open error, the captions already changed
    // and the rate kept. The watchdog only ends a run that would hang.
    void choiceNeverWaitsOnTheRatesFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
#ifdef _WIN32
        // Opened by another process with no sharing at all.
        QTest::newRow("locked by someone else") << u"locked"_s << systemReason(ERROR_SHARING_VIOLATION);
        QTest::newRow("folder") << u"folder"_s << systemReason(ERROR_ACCESS_DENIED);
#else
        QTest::newRow("fifo") << u"fifo"_s << u"Not a regular file"_s;
        QTest::newRow("link to /dev/zero") << u"zero"_s << u"Too many levels of symbolic links"_s;
        // flock locks belong to an open file: another open of it here stands
        // for another process.
        QTest::newRow("locked by someone else") << u"locked"_s << u"Resource temporarily unavailable"_s;
#endif
    }

    void choiceNeverWaitsOnTheRatesFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        auto *form = makeForm();
        QVERIFY(writeFeed(kFeed));
        choose(form, 0);
        QCOMPARE(form->ui->Label3->text(), u"1,0865"_s);

#ifdef _WIN32
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (kind == u"folder"_s) {
            QVERIFY(QFile::remove(ratesPath()));
            QVERIFY(QDir().mkdir(ratesPath()));
        } else {
            holder = CreateFileW(reinterpret_cast<const wchar_t *>(ratesPath().utf16()), GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            QVERIFY(holder != INVALID_HANDLE_VALUE);
        }
#else
        const QByteArray path = QFile::encodeName(ratesPath());
        int holder = -1;
        if (kind == u"fifo"_s) {
            QVERIFY(QFile::remove(ratesPath()));
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else if (kind == u"zero"_s) {
            QVERIFY(QFile::remove(ratesPath()));
            QVERIFY(QFile::link(u"/dev/zero"_s, ratesPath()));
        } else {
            holder = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(holder >= 0);
            QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        }
#endif
        shown.clear();
        form->show();
        form->ui->ComboBox1->setFocus();
        {
            const testsupport::Watchdog watchdog("a choice with " + kind.toStdString() + " as the rates file",
                                                 std::chrono::seconds(30));
            QTest::keyClick(form->ui->ComboBox1, Qt::Key_Down); // through the event loop's error report
        }
#ifdef _WIN32
        if (holder != INVALID_HANDLE_VALUE)
            CloseHandle(holder);
#else
        if (holder >= 0)
            ::close(holder);
#endif
        QFile::remove(ratesPath());
        QDir().rmdir(ratesPath());
        QCOMPARE(form->ui->Label2->text(), u"JPY"_s);
        QCOMPARE(form->ui->Label3->text(), u"1,0865"_s);
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].text, u"Impossible d'ouvrir le fichier \""_s + quotedPath() + u"\". "_s + reason + u"."_s);
    }

    // A choice handled while another one lets events run must not leave the
    // older rate under the newer code.
    void nestedChoiceLeavesRateMatchingTheCode()
    {
        auto *form = makeForm();
        QVERIFY(writeFeed(kFeed));
        QComboBox *list = form->ui->ComboBox1;
        list->setCurrentIndex(1);
        QTimer::singleShot(0, form, [form, list] {
            list->setCurrentIndex(2);
            form->ComboBox1Select(list);
        });
        form->ComboBox1Select(list);
        QCOMPARE(form->ui->Label2->text(), u"BGN"_s);
        QCOMPARE(form->ui->Label3->text(), u"1,9558"_s);
    }

    void creationErrorKeepsBothWindowsAndAnEmptyRate()
    {
        QVERIFY(QDir().mkdir(ratesPath())); // the rates file cannot be created
        createForms();
        QVERIFY(Form1);
        QVERIFY(Form2);
        QCOMPARE(Form1->ui->Label3->text(), QString());
        QVERIFY(!shown.empty());
        QVERIFY2(shown[0].text.startsWith(u"Impossible de créer le fichier \""_s + quotedPath() + u"\". "_s),
                 qPrintable(shown[0].text));
        QVERIFY(shown[0].text.endsWith(u'.'));
        for (const BoxRequest &r : shown)
            QVERIFY(r.text != u"Not possible to download"_s); // no download was tried
    }

    // Closing the news window only hides it; closing the main window ends the
    // event loop normally.
    void closingTheMainWindowEndsTheProgram()
    {
        createForms();
        Form1->show();
        Form2->show();
        bool newsHiddenWhileRunning = false;
        QTimer::singleShot(0, Form2, [&] {
            Form2->close();
            QTimer::singleShot(20, Form1, [&] {
                newsHiddenWhileRunning = !Form2->isVisible();
                Form1->close();
            });
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(newsHiddenWhileRunning);
        QVERIFY(QFile::exists(ratesPath()));
    }

    // A change of the user's regional settings while the program runs is
    // picked up at once, by the reading and the rate shown alike: the
    // conversions go on working in the new mark.
    void localeChangeRereadsTheMark()
    {
        auto *form = new TForm1;
        Ui::TForm1 *ui = form->ui;
        const auto convertsInTheMark = [ui](char mark) {
            const QString m = QString(QChar::fromLatin1(mark));
            ui->Edit1->setText(u"100"_s);
            ui->Edit2->clear();
            QTest::mouseClick(ui->JvXPButton1, Qt::LeftButton);
            return ui->Label3->Caption() == u"1"_s + m + u"0865"_s && ui->Edit2->text() == u"108"_s + m + u"65"_s;
        };
#ifdef _WIN32
        // Changed as the regional settings change it: the user's setting
        // written, then announced to every top-level window.
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        wchar_t before[8] = {};
        QVERIFY(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, before, 8) > 0);
        const auto announce = [](const wchar_t *mark) {
            if (!SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, mark))
                return false;
            SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"),
                                SMTO_ABORTIFHUNG, 5000, nullptr);
            return true;
        };
        QVERIFY(announce(L","));
        QTRY_COMPARE(decimalMark(), ',');
        ui->Label3->setCaption(u"1,0865"_s);
        QVERIFY(announce(L"."));
        QTRY_COMPARE(decimalMark(), '.');
        QVERIFY(convertsInTheMark('.'));
        QVERIFY(announce(L","));
        QTRY_COMPARE(decimalMark(), ',');
        QVERIFY(convertsInTheMark(','));
        announce(before);
#else
        const QByteArray before = qgetenv("LC_ALL");
        QEvent change(QEvent::LocaleChange);
        qputenv("LC_ALL", "de_DE.UTF-8");
        QCoreApplication::sendEvent(qApp, &change);
        QCOMPARE(decimalMark(), ',');
        ui->Label3->setCaption(u"1,0865"_s);
        qputenv("LC_ALL", "en_GB.UTF-8");
        QCoreApplication::sendEvent(qApp, &change);
        QCOMPARE(decimalMark(), '.');
        QVERIFY(convertsInTheMark('.'));
        qputenv("LC_ALL", "de_DE.UTF-8");
        QCoreApplication::sendEvent(qApp, &change);
        QVERIFY(convertsInTheMark(','));
        qputenv("LC_ALL", before);
        QCoreApplication::sendEvent(qApp, &change);
#endif
    }

    void conversions_data()
    {
        QTest::addColumn<char>("mark");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<bool>("fromEuro");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sourceAfter");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("error");
        const QString r = u"1,0865"_s;
        const QString none;
        const QString keep = u"old"_s;
        const auto bad = [](const QString &t) { return u"'"_s + t + u"' n'est pas une valeur en virgule flottante correcte."_s; };
        QTest::newRow(", 100") << ',' << r << true << u"100"_s << u"100"_s << u"108,65"_s << none;
        QTest::newRow(", 12.5") << ',' << r << true << u"12.5"_s << u"12,5"_s << u"13,58125"_s << none;
        QTest::newRow(", 1.000.5") << ',' << r << true << u"1.000.5"_s << u"1,000,5"_s << keep << bad(u"1,000,5"_s);
        QTest::newRow(", .5 left alone") << ',' << r << true << u".5"_s << u".5"_s << keep << bad(u".5"_s);
        QTest::newRow(", 5.") << ',' << r << true << u"5."_s << u"5,"_s << u"5,4325"_s << none;
        QTest::newRow(", blanks around") << ',' << r << true << u" 42 "_s << u" 42 "_s << u"45,633"_s << none;
        QTest::newRow(", blank inside") << ',' << r << true << u"4 2"_s << u"4 2"_s << keep << bad(u"4 2"_s);
        QTest::newRow(", 1e3") << ',' << r << true << u"1e3"_s << u"1e3"_s << u"1086,5"_s << none;
        QTest::newRow(", 1E") << ',' << r << true << u"1E"_s << u"1E"_s << u"1,0865"_s << none;
        QTest::newRow(", lone sign") << ',' << r << true << u"-"_s << u"-"_s << keep << bad(u"-"_s);
        QTest::newRow(", lone mark") << ',' << r << true << u","_s << u","_s << u"0"_s << none;
        QTest::newRow(", -5") << ',' << r << true << u"-5"_s << u"-5"_s << u"-5,4325"_s << none;
        QTest::newRow(", empty does nothing") << ',' << r << true << QString() << QString() << keep << none;
        QTest::newRow(", to euro") << ',' << r << false << u"108,65"_s << u"108,65"_s << u"100"_s << none;
        QTest::newRow(", zero rate") << ',' << u"0"_s << false << u"5"_s << u"5"_s << keep
                                     << u"Division par zéro en virgule flottante."_s;
        QTest::newRow(", zero by zero") << ',' << u"0,0000"_s << false << u"0"_s << u"0"_s << keep
                                        << u"Opération en virgule flottante incorrecte."_s;
        QTest::newRow(", overflow") << ',' << u"1E4000"_s << true << u"1E4000"_s << u"1E4000"_s << keep
                                    << u"Débordement en virgule flottante."_s;
        QTest::newRow(", empty rate") << ',' << QString() << true << u"100"_s << u"100"_s << keep << bad(QString());
        QTest::newRow(". comma rate rejected") << '.' << r << true << u"100"_s << u"100"_s << keep << bad(r);
        QTest::newRow(". 12.5") << '.' << u"1.0865"_s << true << u"12.5"_s << u"12.5"_s << u"13.58125"_s << none;
        QTest::newRow(". .5") << '.' << u"1.0865"_s << true << u".5"_s << u".5"_s << u"0.54325"_s << none;
        QTest::newRow(". typed comma rejected") << '.' << u"1.0865"_s << true << u"12,5"_s << u"12,5"_s << keep
                                                << bad(u"12,5"_s);
        QTest::newRow(". to euro") << '.' << u"1.0865"_s << false << u"108.65"_s << u"108.65"_s << u"100"_s << none;
    }
    void conversions()
    {
        QFETCH(char, mark);
        QFETCH(QString, rate);
        QFETCH(bool, fromEuro);
        QFETCH(QString, typed);
        QFETCH(QString, sourceAfter);
        QFETCH(QString, target);
        QFETCH(QString, error);
        auto *form = makeForm();
        form->show();
        shown.clear();
        setDecimalMark(mark);
        form->ui->Label3->setCaption(rate);
        QLineEdit *source = fromEuro ? form->ui->Edit1 : form->ui->Edit2;
        QLineEdit *other = fromEuro ? form->ui->Edit2 : form->ui->Edit1;
        source->setText(typed);
        other->setText(u"old"_s);
        QTest::mouseClick(fromEuro ? form->ui->JvXPButton1 : form->ui->JvXPButton2, Qt::LeftButton);
        QCOMPARE(source->text(), sourceAfter);
        QCOMPARE(other->text(), target);
        if (error.isEmpty()) {
            QVERIFY(shown.empty());
        } else {
            QCOMPARE(shown.size(), std::size_t(1));
            QCOMPARE(shown[0].text, error);
        }
        QCOMPARE(form->ui->Label3->text(), rate);
    }

    // Typing an amount, tabbing to "From euro" and pressing Enter converts it.
    void keyboardConversionAndFocusOrder()
    {
        auto *form = makeForm();
        form->ui->Label3->setCaption(u"1,0865"_s);
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        QCOMPARE(QApplication::focusWidget(), form->ui->Edit1);
        QTest::keyClicks(form->ui->Edit1, u"100"_s);
        const std::vector<QWidget *> order{form->ui->Edit2, form->ui->ComboBox1, form->ui->JvXPButton1,
                                            form->ui->JvXPButton2, form->ui->Edit1};
        for (QWidget *expected : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->ui->JvXPButton1);
        QTest::keyClick(form->ui->JvXPButton1, Qt::Key_Return);
        QCOMPARE(form->ui->Edit2->text(), u"108,65"_s);
    }

    // Return and the keypad's Enter both run the focused button; with Ctrl or
    // Shift held the key is the button's no more.
    void enterKeysRunTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("runs");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
        QTest::newRow("Shift+keypad Enter") << int(Qt::Key_Enter) << int(Qt::ShiftModifier | Qt::KeypadModifier)
                                            << false;
    }

    void enterKeysRunTheFocusedButton()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, runs);
        auto *form = makeForm();
        form->ui->Label3->setCaption(u"2"_s);
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        const auto press = [&](QWidget *button) {
            button->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), button);
            QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        };
        form->ui->Edit1->setText(u"10"_s);
        press(form->ui->JvXPButton1);
        QCOMPARE(form->ui->Edit2->text(), runs ? u"20"_s : QString());
        form->ui->Edit1->clear();
        form->ui->Edit2->setText(u"30"_s);
        press(form->ui->JvXPButton2);
        QCOMPARE(form->ui->Edit1->text(), runs ? u"15"_s : QString());
    }

    void layoutAsStored()
    {
        auto *form = makeForm();
        QCOMPARE(form->windowTitle(), u"Vantrelo"_s);
        QCOMPARE(form->ui->ComboBox1->count(), 34);
        QCOMPARE(form->ui->ComboBox1->itemText(1), u"Japanese yen"_s);
        QCOMPARE(form->ui->ComboBox1->itemText(24), u"Chinese yuan renminbi "_s);
        QCOMPARE(form->ui->ComboBox1->maxVisibleItems(), 8);
        QVERIFY(!form->ui->ComboBox1->isEditable());
        QCOMPARE(form->palette().color(QPalette::Window), QColor(167, 179, 180));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
#ifdef _WIN32
        // As Windows counts the window: its whole frame, every border included.
        RECT r{};
        QVERIFY(GetWindowRect(reinterpret_cast<HWND>(form->winId()), &r));
        QCOMPARE(QRect(QPoint(int(r.left), int(r.top)), QSize(int(r.right - r.left), int(r.bottom - r.top))),
                 QRect(149, 84, 243, 263));
#else
        QCOMPARE(form->frameGeometry(), QRect(149, 84, 243, 263));
#endif
    }

private:
    // The window reads the system's mark when it is created; the tables here
    // are written for ",".
    static TForm1 *makeForm()
    {
        auto *form = new TForm1;
        setDecimalMark(',');
        return form;
    }

    static void choose(TForm1 *form, int row)
    {
        form->ui->ComboBox1->setCurrentIndex(row);
        form->ComboBox1Select(form->ui->ComboBox1);
    }

    std::vector<BoxRequest> shown;
    // For the whole run: boxes captured, and the start-up download refused at
    // once (port 1 on loopback) unless a test serves it.
    const testsupport::ScopedOverride<MessageBoxHook> capturedBoxes{
        messageBoxHook(), [this](const BoxRequest &r) { shown.push_back(r); }};
    const testsupport::ScopedOverride<Addresses> closedPorts{
        addresses(), makeAddresses(u"http://127.0.0.1:1/stats/eurofxref/eurofxref-daily.xml"_s,
                                   u"http://127.0.0.1:1/"_s, u"http://127.0.0.1:1/news/"_s)};
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TestConverter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_converter.moc"
