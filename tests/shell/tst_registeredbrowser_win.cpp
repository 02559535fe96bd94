// Opening a page on Windows, for real: a stand-in browser is registered as the
// HTML file type's "open" command, and BrowseURL must start it with the
// address as its parameters and nothing of the registered arguments.
#include "shell/browseurl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <string>

#include <windows.h>

namespace {

const wchar_t *const commandKey = L"htmlfile\\shell\\open\\command";

// Asks for the size first and then for the text, so a command of any length fits. The result is
// empty when either read fails, for instance because the key is absent.
std::optional<std::wstring> registeredCommand()
{
    DWORD size = 0;
    // RRF_NOEXPAND keeps variables such as %ProgramFiles% as they are stored.
    if (RegGetValueW(HKEY_CLASSES_ROOT, commandKey, nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                     nullptr, nullptr, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    // The size is in bytes and has room for the terminator: "ab" needs 6 bytes, which makes 3
    // characters.
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CLASSES_ROOT, commandKey, nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                     nullptr, text.data(), &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    // Cuts the terminator off, which would otherwise count as part of the string.
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

// An empty command deletes the key and all below it. A key that is already absent counts as
// success, so the unregistered state can be set on a machine that has no such key.
bool setRegisteredCommand(const std::optional<std::wstring> &command)
{
    if (!command) {
        const LSTATUS rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, L"htmlfile\\shell\\open\\command");
        return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, commandKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    // The size is in bytes and must include the terminator: a command of 3 characters takes (3 +
    // 1) * 2 = 8.
    const LSTATUS rc = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(command->c_str()),
                                      static_cast<DWORD>((command->size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// Registers a command for the scope and puts back what was there before.
class RegisteredCommand
{
public:
    // The old command is read in the initialiser, before the body overwrites it.
    explicit RegisteredCommand(const std::optional<std::wstring> &command)
        : m_before(registeredCommand())
    {
        m_set = setRegisteredCommand(command);
    }
    // Also runs when a check fails, because QVERIFY leaves the test by a plain return.
    ~RegisteredCommand() { setRegisteredCommand(m_before); }
    // A copy would restore the old command a second time, perhaps while another one is meant to be
    // set.
    RegisteredCommand(const RegisteredCommand &) = delete;
    RegisteredCommand &operator=(const RegisteredCommand &) = delete;
    bool set() const { return m_set; }

private:
    std::optional<std::wstring> m_before;
    bool m_set = false;
};

} // namespace

class RegisteredBrowserTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Native separators, because this path goes into the registered command and is later
        // compared with the recorded one.
        m_standin = QDir::toNativeSeparators(QCoreApplication::applicationDirPath()
                                             + QStringLiteral("/browser_standin.exe"));
        QVERIFY2(QFile::exists(m_standin), qPrintable(m_standin));
    }

    void startsTheRegisteredProgramWithTheAddress_data()
    {
        // The arguments are appended to the quoted program path as they stand, so they bring their
        // own leading blank.
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("address");
        QTest::newRow("site") << QStringLiteral(" \"%1\"") << QStringLiteral("http://www.quorvel.net/");
        QTest::newRow("registered arguments dropped")
            << QStringLiteral(" -osint -url \"%1\"") << QStringLiteral("https://www.ecb.europa.eu/stats/a.html");
        QTest::newRow("address with blanks and quotes passed as given")
            << QString() << QStringLiteral("http://example.test/a b?x=1&y=\"q\"");
    }

    void startsTheRegisteredProgramWithTheAddress()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, address);
        // A log for each row, so that the record of an earlier row cannot end the wait below.
        const QString log = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        qputenv("QUORVEL_STANDIN_LOG", QDir::toNativeSeparators(log).toUtf8());

        const RegisteredCommand registered(
            (QLatin1Char('"') + m_standin + QLatin1Char('"') + arguments).toStdWString());
        QVERIFY(registered.set());
        QVERIFY(shell::BrowseURL(address.toStdString()));

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 30000);
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString line = QString::fromUtf8(file.readAll()).chopped(1);
        // The command line Windows builds: the program, quoted or not, then
        // one blank and the parameters exactly as given.
        const bool quoted = line.startsWith(u'"');
        // For "C:\b.exe" in quotes the closing quote is at 9 and the end at 10; without quotes the
        // blank is at 8. A missing quote gives 0 and a missing blank -1, and both fail the next
        // check.
        const qsizetype programEnd = quoted ? line.indexOf(u'"', 1) + 1 : line.indexOf(u' ');
        QVERIFY2(programEnd > 0, qPrintable(line));
        QCOMPARE(line.first(programEnd).remove(u'"').toLower(), m_standin.toLower());
        // Comparing the whole rest also shows that no registered argument came along.
        QCOMPARE(line.sliced(programEnd), QLatin1Char(' ') + address);
    }

    void nothingRegisteredStartsNothing()
    {
        const RegisteredCommand registered(std::nullopt);
        QVERIFY(registered.set());
        QVERIFY(!shell::BrowseURL("http://www.quorvel.net/"));
    }

private:
    QTemporaryDir m_dir;
    QString m_standin;
};

// This main creates the application object that applicationDirPath needs.
QTEST_GUILESS_MAIN(RegisteredBrowserTest)
#include "tst_registeredbrowser_win.moc"
