// The Windows opener's registry rules, run against the scripted registry of
// fakewin/ in place of the real one.
#include "fakeregistry.h"
#include "shell/browseurl.h"

#include <QTest>

#include <stdexcept>

namespace {

// Stored registry bytes, embedded NULs included.
template <std::size_t N>
QByteArray bytes(const char (&stored)[N])
{
    // N counts the terminator that the language adds to a literal, and it is dropped here. A
    // stored terminator must therefore be written out: bytes("\0") is one byte, bytes("ab") two.
    return QByteArray(stored, qsizetype(N - 1));
}

// The blank, the quotes and the ampersand must reach the shell call unchanged.
const std::string address = "http://example.test/a b?q=\"x\"&r=1";

} // namespace

// Each row scripts one state of the registry, runs BrowseURL once and then checks its answer
// together with what it did to the registry and the shell.
class WindowsBrowseTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheRegisteredCommand_data();
    void readsTheRegisteredCommand();
};

void WindowsBrowseTest::readsTheRegisteredCommand_data()
{
    QTest::addColumn<bool>("keyExists");
    QTest::addColumn<bool>("valueExists");
    QTest::addColumn<uint>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("dataReadFails");
    // "start" means true and one shell call, "none" means false and no call, and "error" means a
    // std::runtime_error and no call.
    QTest::addColumn<QString>("outcome"); // "start", "none" or "error"
    QTest::addColumn<QByteArray>("expected"); // program path or error text

    QTest::newRow("no key") << false << false << uint(REG_SZ) << QByteArray() << false
                            << QStringLiteral("none") << QByteArray();
    QTest::newRow("no default value") << true << false << uint(REG_SZ) << QByteArray() << false
                                      << QStringLiteral("none") << QByteArray();
    // The value exists but its size is 0, unlike the row above, where the query itself fails.
    QTest::newRow("empty value") << true << true << uint(REG_SZ) << QByteArray() << false
                                 << QStringLiteral("none") << QByteArray();
    QTest::newRow("only a terminator") << true << true << uint(REG_SZ) << bytes("\0") << false
                                       << QStringLiteral("none") << QByteArray();
    QTest::newRow("quoted path and arguments")
        << true << true << uint(REG_SZ)
        << bytes("\"C:\\Program Files\\Browser\\browser.exe\" -osint -url \"%1\"\0") << false
        << QStringLiteral("start") << QByteArray("C:\\Program Files\\Browser\\browser.exe");
    // The stored bytes end with the 1 of %1, so the reader has to go by the size and cannot count
    // on finding a terminator.
    QTest::newRow("stored without terminator") << true << true << uint(REG_SZ)
                                               << bytes("\"C:\\b.exe\" %1") << false
                                               << QStringLiteral("start")
                                               << QByteArray("C:\\b.exe");
    // If the bytes after the NUL were parsed too, the quoted C:\b.exe would win over the first
    // word. The expected C:\a.exe shows that they are not.
    QTest::newRow("cut at the first NUL") << true << true << uint(REG_SZ)
                                          << bytes("C:\\a.exe\0\"C:\\b.exe\"\0") << false
                                          << QStringLiteral("start") << QByteArray("C:\\a.exe");
    // The variable reaches the shell call unexpanded, as literal text.
    QTest::newRow("expandable text taken as stored")
        << true << true << uint(REG_EXPAND_SZ) << bytes("\"%ProgramFiles%\\b.exe\" \"%1\"\0")
        << false << QStringLiteral("start") << QByteArray("%ProgramFiles%\\b.exe");
    QTest::newRow("unpaired quote") << true << true << uint(REG_SZ) << bytes("\"C:\\b.exe %1\0")
                                    << false << QStringLiteral("none") << QByteArray();
    // The error text is compared byte for byte, so its accents must be encoded here as they are
    // where it is thrown.
    QTest::newRow("binary value") << true << true << uint(REG_BINARY) << bytes("\x01\x02")
                                  << false << QStringLiteral("error")
                                  << QByteArray("Type de données incorrect pour ''");
    QTest::newRow("number value") << true << true << uint(REG_DWORD) << bytes("\x01\0\0\0")
                                  << false << QStringLiteral("error")
                                  << QByteArray("Type de données incorrect pour ''");
    // The same type as the binary row above, but with no data there is no type error; the value
    // counts as having no command.
    QTest::newRow("zero-sized binary value reads as empty")
        << true << true << uint(REG_BINARY) << QByteArray() << false << QStringLiteral("none")
        << QByteArray();
    // The size query succeeds and only the read of the data fails, which must be an error and not
    // "none".
    QTest::newRow("data unreadable after its size")
        << true << true << uint(REG_SZ) << bytes("\"C:\\b.exe\"\0") << true
        << QStringLiteral("error") << QByteArray("Echec à l'obtention des données pour ''");
}

void WindowsBrowseTest::readsTheRegisteredCommand()
{
    QFETCH(bool, keyExists);
    QFETCH(bool, valueExists);
    QFETCH(uint, type);
    QFETCH(QByteArray, data);
    QFETCH(bool, dataReadFails);
    QFETCH(QString, outcome);
    QFETCH(QByteArray, expected);

    auto &reg = fakewin::registry();
    // The state lasts for the whole process, so a fresh one is assigned through the reference.
    // Otherwise the opens and shell calls of earlier rows would be counted in this one.
    reg = fakewin::Registry{};
    reg.keyExists = keyExists;
    reg.valueExists = valueExists;
    reg.type = DWORD(type);
    reg.data = data.toStdString();
    reg.dataReadFails = dataReadFails;

    // BrowseURL either returns or throws, so just one of these two is filled after the try block.
    std::optional<bool> result;
    std::optional<std::string> error;
    try {
        result = shell::BrowseURL(address);
    } catch (const std::runtime_error &e) {
        error = e.what();
    }

    // The one key, opened for reading only, and closed again on every path.
    QCOMPARE(reg.openedPaths, std::vector<std::string>{"htmlfile\\shell\\open\\command"});
    QCOMPARE(reg.openedAccess, std::vector<REGSAM>{KEY_QUERY_VALUE});
    // The recorded paths do not tell the root, so the fake keeps a flag of its own for it.
    QVERIFY(reg.openedUnderClassesRoot);
    // Successful opens less closes: 1 would be a key left open, -1 a key closed twice.
    QCOMPARE(reg.keysOpen, 0);

    if (outcome == u"error") {
        QVERIFY(!result);
        // The fallback text turns a missing error into a readable mismatch instead of reading an
        // empty optional.
        QCOMPARE(QByteArray::fromStdString(error.value_or("(no error)")), expected);
        QVERIFY(reg.shellCalls.empty());
        return;
    }
    QVERIFY2(!error, error ? error->c_str() : "");
    if (outcome == u"none") {
        QCOMPARE(result, std::optional<bool>(false));
        QVERIFY(reg.shellCalls.empty());
        return;
    }
    QCOMPARE(result, std::optional<bool>(true));
    // Comes before front(), which must not be called on an empty list; a failed comparison leaves
    // the function.
    QCOMPARE(reg.shellCalls.size(), std::size_t(1));
    const fakewin::ShellCall &call = reg.shellCalls.front();
    QVERIFY(call.ownerless);
    QCOMPARE(call.operation, std::optional<std::string>("open"));
    // The bare path, without its quotes and without the registered arguments.
    QCOMPARE(call.file, std::optional<std::string>(expected.toStdString()));
    QCOMPARE(call.parameters, std::optional<std::string>(address));
    // An empty optional stands for a null pointer, which the fake keeps apart from an empty
    // string.
    QCOMPARE(call.directory, std::optional<std::string>());
    QCOMPARE(call.showCommand, SW_SHOW);
    QCOMPARE(call.keysOpenAtCall, 0); // the key is released before the start
}

QTEST_GUILESS_MAIN(WindowsBrowseTest)
#include "tst_windowsbrowse.moc"
