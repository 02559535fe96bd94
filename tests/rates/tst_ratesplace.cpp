// Where the program keeps its files: the rates file beside the executable or
// in the user's cache folder, and the run-time modules beside the executable
// or in the installed private folder.
#include "rates/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

std::string local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

class RatesPlaceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void cacheFolder_data();
    void cacheFolder();
    void writableFolderKeepsTheFile();
    void readOnlyFolderUsesTheCache();
    void modulePath_data();
    void modulePath();

private:
    QString path(const QString &relative) const { return m_root->filePath(relative); }

    std::unique_ptr<QTemporaryDir> m_root;
    QByteArray m_home;
    QByteArray m_cache;
};

void RatesPlaceTest::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_home = qgetenv("HOME");
    m_cache = qgetenv("XDG_CACHE_HOME");
    QVERIFY(QDir(m_root->path()).mkpath(QStringLiteral("home")));
    qputenv("HOME", QFile::encodeName(path(QStringLiteral("home"))));
}

void RatesPlaceTest::cleanup()
{
    qputenv("HOME", m_home);
    if (m_cache.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", m_cache);
}

void RatesPlaceTest::cacheFolder_data()
{
    QTest::addColumn<QByteArray>("xdgCacheHome"); // "{root}" stands for the test's folder; null: unset
    QTest::addColumn<QString>("file");

    QTest::newRow("XDG_CACHE_HOME, folders created")
        << QByteArray("{root}/xdg/cache") << QStringLiteral("xdg/cache/quorvel/temp.xml");
    QTest::newRow("unset: ~/.cache") << QByteArray() << QStringLiteral("home/.cache/quorvel/temp.xml");
    QTest::newRow("empty: ~/.cache") << QByteArray("") << QStringLiteral("home/.cache/quorvel/temp.xml");
    // The base-directory rules ignore a relative value.
    QTest::newRow("relative: ~/.cache") << QByteArray("xdg/cache") << QStringLiteral("home/.cache/quorvel/temp.xml");
}

void RatesPlaceTest::cacheFolder()
{
    QFETCH(QByteArray, xdgCacheHome);
    QFETCH(QString, file);
    if (xdgCacheHome.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", xdgCacheHome.replace("{root}", QFile::encodeName(m_root->path())));
    const QString exeDir = path(QStringLiteral("bin"));

    QCOMPARE(QString::fromStdString(rates::ratesFilePathFor(local(exeDir), false)), path(file));
    const QFileInfo folder(QFileInfo(path(file)).path());
    QVERIFY(folder.isDir());
    QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
    // The file itself is created by the download, not here.
    QVERIFY(!QFile::exists(path(file)));
}

void RatesPlaceTest::writableFolderKeepsTheFile()
{
    qputenv("XDG_CACHE_HOME", QFile::encodeName(path(QStringLiteral("cache"))));
    const QString exeDir = path(QStringLiteral("bin"));
    QCOMPARE(QString::fromStdString(rates::ratesFilePathFor(local(exeDir), true)), exeDir + QStringLiteral("/temp.xml"));
    QVERIFY(!QFile::exists(path(QStringLiteral("cache"))));
    // The program as built: its folder is writable.
    QCOMPARE(QString::fromStdString(rates::ratesFilePath()), QCoreApplication::applicationDirPath() + QStringLiteral("/temp.xml"));
}

// The decision as the program makes it, in a copy of an executable run from
// a read-only folder and from a writable one. The superuser may write
// anywhere, so as root the copies run as "nobody".
void RatesPlaceTest::readOnlyFolderUsesTheCache()
{
    QStringList runAs;
    if (::geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("Running as root without setpriv to drop to an unprivileged user");
        runAs = {setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                 QStringLiteral("--clear-groups"), QStringLiteral("--")};
    }
    // Reachable by the unprivileged user; its cache folder belongs to it.
    QVERIFY(QFile::setPermissions(m_root->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(QDir(m_root->path()).mkpath(QStringLiteral("cache")));
    if (::geteuid() == 0)
        QVERIFY(::chown(QFile::encodeName(path(QStringLiteral("cache"))).constData(), 65534, 65534) == 0);

    struct Case {
        QString folder;
        QString expected;
    };
    for (const Case &c : {Case{QStringLiteral("ro"), path(QStringLiteral("cache/quorvel/temp.xml"))},
                          Case{QStringLiteral("rw"), path(QStringLiteral("rw/temp.xml"))}}) {
        QVERIFY(QDir(m_root->path()).mkpath(c.folder));
        const QString exe = path(c.folder + QStringLiteral("/ratesplace_probe"));
        QVERIFY(QFile::copy(QStringLiteral(QUORVEL_RATESPLACE_PROBE), exe));
        QVERIFY(QFile::setPermissions(exe, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        const bool writable = c.folder == QStringLiteral("rw");
        if (writable && ::geteuid() == 0)
            QVERIFY(::chown(QFile::encodeName(path(c.folder)).constData(), 65534, 65534) == 0);
        QVERIFY(QFile::setPermissions(path(c.folder), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                                          | QFile::ExeOther
                                                          | (writable ? QFile::WriteOwner : QFile::Permissions())));

        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList command = runAs;
        command << exe;
        probe.start(command.takeFirst(), command);
        QVERIFY(probe.waitForFinished(10000));
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed(), c.expected);
    }
    QVERIFY(QFileInfo(path(QStringLiteral("cache/quorvel"))).isDir());
}

void RatesPlaceTest::modulePath_data()
{
    // Files made under the test's folder; a trailing "/" makes a folder.
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("privateDir");  // "{root}" stands for the test's folder
    QTest::addColumn<QString>("expected");

    const QString installed = QStringLiteral("lib/quorvel/mod.so");
    QTest::newRow("beside the executable wins")
        << QStringList{QStringLiteral("bin/mod.so"), installed} << QStringLiteral("../lib/quorvel")
        << QStringLiteral("bin/mod.so");
    QTest::newRow("installed private folder") << QStringList{installed} << QStringLiteral("../lib/quorvel")
                                              << installed;
    QTest::newRow("absolute private folder") << QStringList{installed} << QStringLiteral("{root}/lib/quorvel")
                                             << installed;
    // Missing everywhere: the installed place, which the load error names.
    QTest::newRow("nowhere") << QStringList() << QStringLiteral("../lib/quorvel") << installed;
    // A folder of the module's name beside the executable is not the module.
    QTest::newRow("folder beside, file installed")
        << QStringList{QStringLiteral("bin/mod.so/"), installed} << QStringLiteral("../lib/quorvel")
                                                   << installed;
}

void RatesPlaceTest::modulePath()
{
    QFETCH(QStringList, present);
    QFETCH(QString, privateDir);
    QFETCH(QString, expected);
    QVERIFY(QDir(m_root->path()).mkpath(QStringLiteral("bin")));
    for (const QString &file : present) {
        if (file.endsWith(u'/')) {
            QVERIFY(QDir(m_root->path()).mkpath(file));
            continue;
        }
        QVERIFY(QDir(m_root->path()).mkpath(QFileInfo(file).path()));
        QFile f(path(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    privateDir.replace(QStringLiteral("{root}"), m_root->path());
    QCOMPARE(QString::fromStdString(rates::modulePath(local(path(QStringLiteral("bin"))), local(privateDir), "mod.so")),
             path(expected));
}

QTEST_GUILESS_MAIN(RatesPlaceTest)
#include "tst_ratesplace.moc"
