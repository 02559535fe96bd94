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

const QByteArray htmlDefault = "[Default Applications]\ntext/html=quorvel-test.desktop\n";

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
    void startsHandlerWithTheAddressAlone_data();
    void startsHandlerWithTheAddressAlone();
    void noHandlerStartsNothing_data();
    void noHandlerStartsNothing();

private:
    QString path(const QString &relative) const { return m_root->filePath(relative); }
    QString recordPath() const { return path(QStringLiteral("args")); }
    void writeFile(const QString &relative, const QByteArray &content);
    void writeRecorder(const QString &relative);
    void writeEntry(const QString &name, const QString &exec, const QByteArray &mimeType);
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
    // into place so that the test never reads a half-written record.
    const QByteArray out = recordPath().toUtf8();
    writeFile(relative, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + out + ".part' && mv '" + out
                            + ".part' '" + out + "'\n");
    QVERIFY(QFile::setPermissions(path(relative), QFile::ReadOwner | QFile::WriteOwner
                                                      | QFile::ExeOwner));
}

void BrowseUrlTest::writeEntry(const QString &name, const QString &exec, const QByteArray &mimeType)
{
    QString line = exec;
    line.replace(QStringLiteral("{root}"), m_root->path());
    writeFile(QStringLiteral("data/applications/") + name,
              "[Desktop Entry]\nType=Application\nName=Quorvel test browser\nExec="
                  + line.toUtf8() + "\nMimeType=" + mimeType + ";\n");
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

    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setWorkingDirectory(m_root->path());
    probe.setProcessChannelMode(QProcess::ForwardedChannels);
    probe.start(QStringLiteral(QUORVEL_BROWSEURL_PROBE), {QString::fromUtf8(address)});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit)
        return false;
    exitCode = probe.exitCode();
    return true;
}

void BrowseUrlTest::startsHandlerWithTheAddressAlone_data()
{
    QTest::addColumn<QByteArray>("mimeapps");
    QTest::addColumn<QString>("exec");

    QTest::newRow("absolute path, default set")
        << htmlDefault << QStringLiteral("{root}/bin/quorvel-record %u");
    QTest::newRow("quoted path with a blank, its arguments dropped")
        << htmlDefault << QStringLiteral("\"{root}/my tools/quorvel-record\" --new-window %u");
    QTest::newRow("bare name found through PATH")
        << htmlDefault << QStringLiteral("quorvel-record %U");
    // Without a default the desktop rules fall back to an installed entry for
    // the type, as listed in the index that update-desktop-database writes.
    QTest::newRow("no default, an indexed entry for text/html")
        << QByteArray() << QStringLiteral("{root}/bin/quorvel-record %u");
}

void BrowseUrlTest::startsHandlerWithTheAddressAlone()
{
    QFETCH(QByteArray, mimeapps);
    QFETCH(QString, exec);
    if (!mimeapps.isNull())
        writeFile(QStringLiteral("config/mimeapps.list"), mimeapps);
    writeEntry(QStringLiteral("quorvel-test.desktop"), exec, "text/html");
    writeFile(QStringLiteral("data/applications/mimeinfo.cache"),
              "[MIME Cache]\ntext/html=quorvel-test.desktop;\n");

    int exitCode = -1;
    QVERIFY(runProbe(trickyAddress, exitCode));
    QCOMPARE(exitCode, 0);

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recordPath()), 10000);
    QFile record(recordPath());
    QVERIFY(record.open(QIODevice::ReadOnly));
    QByteArrayList arguments = record.readAll().split('\0');
    QCOMPARE(arguments.takeLast(), QByteArray()); // after the last terminator
    QCOMPARE(arguments, QByteArrayList{trickyAddress});
    QVERIFY(!QFile::exists(path(QStringLiteral("pwned"))));
}

void BrowseUrlTest::noHandlerStartsNothing_data()
{
    QTest::addColumn<QByteArray>("mimeapps");
    QTest::addColumn<QString>("htmlExec");

    QTest::newRow("nothing for text/html") << QByteArray() << QString();
    QTest::newRow("default names a missing entry") << htmlDefault << QString();
    QTest::newRow("default only for another type")
        << QByteArray("[Default Applications]\nimage/png=quorvel-other.desktop\n") << QString();
    QTest::newRow("entry whose program does not exist")
        << htmlDefault << QStringLiteral("{root}/missing/browser %u");
}

void BrowseUrlTest::noHandlerStartsNothing()
{
    QFETCH(QByteArray, mimeapps);
    QFETCH(QString, htmlExec);
    if (!mimeapps.isNull())
        writeFile(QStringLiteral("config/mimeapps.list"), mimeapps);
    if (!htmlExec.isNull())
        writeEntry(QStringLiteral("quorvel-test.desktop"), htmlExec, "text/html");
    // A working recorder is registered for another type, so a lookup that
    // strays from text/html would start it.
    writeEntry(QStringLiteral("quorvel-other.desktop"),
               QStringLiteral("{root}/bin/quorvel-record %u"), "image/png");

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
