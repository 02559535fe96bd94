// BrowseURL against a throw-away desktop: temporary XDG directories that hold
// the MIME defaults and desktop entries, and a recorder script as the
// "browser" that writes the arguments it was given to a file.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The sentinel default: a working recorder registered for another type. The
// probe reports the file GIO takes for it, which shows that GIO reads this
// set-up; and a lookup that strayed from text/html would start it.
const QByteArray defaults = "[Default Applications]\nimage/png=quorvel-other.desktop\n";
const QByteArray htmlDefault = "text/html=quorvel-test.desktop\n";

// Blanks, both quotes, ";", command substitutions, a field code, a
// backslash and non-ASCII text: anything a shell or an Exec expansion would
// have changed.
const QByteArray trickyAddress =
    "http://example.test/a b/?q=\"x y\"&r='z';echo hi $(touch pwned) `touch pwned` "
    "%u \\ caf\xC3\xA9";

} // namespace

class BrowseUrlTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void startsHandlerOnTheAddress_data();
    void startsHandlerOnTheAddress();
    void noHandlerStartsNothing_data();
    void noHandlerStartsNothing();

private:
    QString path(const QString &relative) const { return m_root->filePath(relative); }
    QString recordPath() const { return path(QStringLiteral("args")); }
    void writeFile(const QString &relative, const QByteArray &content);
    void writeRecorder(const QString &relative);
    void writeEntry(const QString &name, const QString &exec, const QByteArray &mimeType,
                    const QString &extra = {});
    bool runProbe(const QByteArray &address, int &exitCode);

    std::unique_ptr<QTemporaryDir> m_root;
};

void BrowseUrlTest::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    for (const char *dir : {"config", "config-dirs", "data/applications", "data-dirs", "home",
                            "bin", "my tools"})
        QVERIFY(QDir(m_root->path()).mkpath(QString::fromLatin1(dir)));
    writeRecorder(QStringLiteral("bin/quorvel-record"));
    writeRecorder(QStringLiteral("my tools/quorvel-record"));
    writeEntry(QStringLiteral("quorvel-other.desktop"),
               QStringLiteral("{root}/bin/quorvel-record %u"), "image/png");
}

void BrowseUrlTest::writeFile(const QString &relative, const QByteArray &content)
{
    QFile file(path(relative));
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(content), content.size());
}

void BrowseUrlTest::writeRecorder(const QString &relative)
{
    // NUL-separated so that any character of an argument survives; renamed
    // into place so that the test never reads a half-written record. The
    // first record is QUORVEL_TEST_VAR, which only an "env VAR=1" prefix sets.
    const QByteArray out = recordPath().toUtf8();
    writeFile(relative, "#!/bin/sh\nprintf '%s\\0' \"${QUORVEL_TEST_VAR-}\" \"$@\" > '" + out
                            + ".part' && mv '" + out + ".part' '" + out + "'\n");
    QVERIFY(QFile::setPermissions(path(relative), QFile::ReadOwner | QFile::WriteOwner
                                                      | QFile::ExeOwner));
}

void BrowseUrlTest::writeEntry(const QString &name, const QString &exec, const QByteArray &mimeType,
                               const QString &extra)
{
    QString lines = QStringLiteral("Exec=") + exec + u'\n' + extra;
    lines.replace(QStringLiteral("{root}"), m_root->path());
    writeFile(QStringLiteral("data/applications/") + name,
              "[Desktop Entry]\nType=Application\nName=Quorvel test browser\n" + lines.toUtf8()
                  + "MimeType=" + mimeType + ";\n");
}

bool BrowseUrlTest::runProbe(const QByteArray &address, int &exitCode)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), path(QStringLiteral("config-dirs")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), path(QStringLiteral("data-dirs")));
    env.insert(QStringLiteral("PATH"),
               path(QStringLiteral("bin")) + u':' + env.value(QStringLiteral("PATH")));
    // Desktop-specific defaults (<desktop>-mimeapps.list) stay out of play.
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    // No session bus: the launcher neither reaches the developer's desktop
    // (which could start an application by D-Bus) nor starts a bus of its own.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + path(QStringLiteral("no-bus")));
    env.remove(QStringLiteral("QUORVEL_TEST_VAR"));

    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setWorkingDirectory(m_root->path());
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(QUORVEL_BROWSEURL_PROBE),
                {QString::fromUtf8(address), QStringLiteral("image/png")});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit)
        return false;
    exitCode = probe.exitCode();
    const QString seen = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    const QString expected = path(QStringLiteral("data/applications/quorvel-other.desktop"));
    if (seen != expected) {
        qWarning("GIO does not read the test's desktop set-up: image/png opens with \"%s\"",
                 qPrintable(seen));
        return false;
    }
    return true;
}

void BrowseUrlTest::startsHandlerOnTheAddress_data()
{
    QTest::addColumn<bool>("htmlDefaultSet");
    QTest::addColumn<QString>("exec");
    // What the recorder gets: first QUORVEL_TEST_VAR, then its arguments, with
    // "{address}" standing for the address.
    QTest::addColumn<QByteArrayList>("recorded");

    const QByteArrayList alone{QByteArray(), "{address}"};
    QTest::newRow("%u, absolute path") << true << QStringLiteral("{root}/bin/quorvel-record %u") << alone;
    QTest::newRow("%U, bare name found through PATH") << true << QStringLiteral("quorvel-record %U") << alone;
    QTest::newRow("%f") << true << QStringLiteral("{root}/bin/quorvel-record %f") << alone;
    QTest::newRow("no field code") << true << QStringLiteral("{root}/bin/quorvel-record") << alone;
    QTest::newRow("env VAR=1 prefix")
        << true << QStringLiteral("env QUORVEL_TEST_VAR=1 {root}/bin/quorvel-record %u")
        << QByteArrayList{"1", "{address}"};
    QTest::newRow("quoted path with a blank, its arguments kept")
        << true << QStringLiteral("\"{root}/my tools/quorvel-record\" --new-window %u")
        << QByteArrayList{QByteArray(), "--new-window", "{address}"};
    // The shape of a Flatpak browser's entry: the address in the middle.
    QTest::newRow("arguments around the field code")
        << true
        << QStringLiteral("quorvel-record run --branch=stable --command=browser org.example.Browser "
                          "@@u %u @@")
        << QByteArrayList{QByteArray(), "run", "--branch=stable", "--command=browser",
                          "org.example.Browser", "@@u", "{address}", "@@"};
    // Without a default the desktop rules fall back to an installed entry for
    // the type, as listed in the index that update-desktop-database writes.
    QTest::newRow("no default, an indexed entry for text/html")
        << false << QStringLiteral("{root}/bin/quorvel-record %u") << alone;
}

void BrowseUrlTest::startsHandlerOnTheAddress()
{
    QFETCH(bool, htmlDefaultSet);
    QFETCH(QString, exec);
    QFETCH(QByteArrayList, recorded);
    writeFile(QStringLiteral("config/mimeapps.list"), defaults + (htmlDefaultSet ? htmlDefault : QByteArray()));
    writeEntry(QStringLiteral("quorvel-test.desktop"), exec, "text/html");
    writeFile(QStringLiteral("data/applications/mimeinfo.cache"),
              "[MIME Cache]\ntext/html=quorvel-test.desktop;\nimage/png=quorvel-other.desktop;\n");

    int exitCode = -1;
    QVERIFY(runProbe(trickyAddress, exitCode));
    QCOMPARE(exitCode, 0);

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recordPath()), 10000);
    QFile record(recordPath());
    QVERIFY(record.open(QIODevice::ReadOnly));
    QByteArrayList arguments = record.readAll().split('\0');
    QCOMPARE(arguments.takeLast(), QByteArray()); // after the last terminator
    for (QByteArray &argument : recorded) {
        if (argument == "{address}")
            argument = trickyAddress;
    }
    QCOMPARE(arguments, recorded);
    QVERIFY(!QFile::exists(path(QStringLiteral("pwned"))));
}

void BrowseUrlTest::noHandlerStartsNothing_data()
{
    QTest::addColumn<bool>("htmlDefaultSet");
    QTest::addColumn<QString>("htmlExec");
    QTest::addColumn<QString>("extra");

    QTest::newRow("nothing for text/html") << false << QString() << QString();
    QTest::newRow("default names a missing entry") << true << QString() << QString();
    QTest::newRow("entry whose program does not exist")
        << true << QStringLiteral("{root}/missing/browser %u") << QString();
    QTest::newRow("entry whose program is not executable")
        << true << QStringLiteral("{root}/plain-file %u") << QString();
    // The entry is found and its program exists; the start itself fails.
    QTest::newRow("start fails: working folder missing")
        << true << QStringLiteral("{root}/bin/quorvel-record %u")
        << QStringLiteral("Path={root}/missing\n");
}

void BrowseUrlTest::noHandlerStartsNothing()
{
    QFETCH(bool, htmlDefaultSet);
    QFETCH(QString, htmlExec);
    QFETCH(QString, extra);
    writeFile(QStringLiteral("config/mimeapps.list"), defaults + (htmlDefaultSet ? htmlDefault : QByteArray()));
    writeFile(QStringLiteral("plain-file"), "#!/bin/sh\n");
    if (!htmlExec.isNull())
        writeEntry(QStringLiteral("quorvel-test.desktop"), htmlExec, "text/html", extra);

    int exitCode = -1;
    QVERIFY(runProbe("http://example.test/", exitCode));
    QCOMPARE(exitCode, 1);

    // A start, had there been one, is under way by the time the probe has
    // ended; its record would follow within moments.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(recordPath()));
}

QTEST_GUILESS_MAIN(BrowseUrlTest)
#include "tst_browseurl.moc"
