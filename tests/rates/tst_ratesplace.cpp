// Where the program keeps its files: the rates file beside the executable or
// in the user's cache folder, and the run-time modules beside the executable
// or in the installed private folder.
#include "base/paths.h"
#include "rates/ratesfile.h"
#include "rates/ratesplace.h"

#include <QDir>
#include <QDirIterator>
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
    void unmakeableCacheFolderSaysWhy();
    void downloadThatCannotBePlacedLeavesNothing();
    void systemFolders_data();
    void systemFolders();
    void modulePath_data();
    void modulePath();

private:
    QString path(const QString &relative) const { return m_root->filePath(relative); }
    static QStringList unprivileged();
    void prepareUnprivileged();
    bool makeOwnedFolder(const QString &relative, bool writable, bool withProbe = false);
    QStringList runProbe(const QString &folder, const QString &cache, const QStringList &arguments = {});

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
    // Read-only folders made writable again, so that the test's folder goes.
    QDirIterator folders(m_root->path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (folders.hasNext())
        QFile::setPermissions(folders.next(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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

// The superuser may write anywhere, so as root the copies of the probe run
// as "nobody"; the test's folder is made reachable by it.
QStringList RatesPlaceTest::unprivileged()
{
    if (::geteuid() != 0)
        return {};
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        return {};
    return {setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
            QStringLiteral("--")};
}

// A folder of the test's folder owned by the user the probes run as, with a
// copy of the probe in it when asked.
bool RatesPlaceTest::makeOwnedFolder(const QString &relative, bool writable, bool withProbe)
{
    if (!QDir(m_root->path()).mkpath(relative))
        return false;
    const QString exe = path(relative + QStringLiteral("/ratesplace_probe"));
    if (withProbe
        && (!QFile::copy(QStringLiteral(QUORVEL_RATESPLACE_PROBE), exe)
            || !QFile::setPermissions(exe, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther)))
        return false;
    if (::geteuid() == 0 && ::chown(QFile::encodeName(path(relative)).constData(), 65534, 65534) != 0)
        return false;
    return QFile::setPermissions(path(relative), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                                     | QFile::ExeOther
                                                     | (writable ? QFile::WriteOwner : QFile::Permissions()));
}

// Runs the copy of the probe in folder, with the given cache folder; its
// output's lines.
QStringList RatesPlaceTest::runProbe(const QString &folder, const QString &cache, const QStringList &arguments)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), path(cache));
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList command = unprivileged();
    command << path(folder + QStringLiteral("/ratesplace_probe")) << arguments;
    probe.start(command.takeFirst(), command);
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return {QStringLiteral("the probe failed")};
    return QString::fromLocal8Bit(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

void RatesPlaceTest::prepareUnprivileged()
{
    QVERIFY2(::geteuid() != 0 || !unprivileged().isEmpty(), "setpriv is needed to drop to an unprivileged user");
    QVERIFY(QFile::setPermissions(m_root->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadOther | QFile::ExeOther));
}

// The decision as the program makes it, in a copy of an executable run from
// a read-only folder and from a writable one.
void RatesPlaceTest::readOnlyFolderUsesTheCache()
{
    prepareUnprivileged();
    QVERIFY(makeOwnedFolder(QStringLiteral("cache"), true));
    QVERIFY(makeOwnedFolder(QStringLiteral("ro"), false, true));
    QVERIFY(makeOwnedFolder(QStringLiteral("rw"), true, true));
    QCOMPARE(runProbe(QStringLiteral("ro"), QStringLiteral("cache")).value(0), path(QStringLiteral("cache/quorvel/temp.xml")));
    QCOMPARE(runProbe(QStringLiteral("rw"), QStringLiteral("cache")).value(0), path(QStringLiteral("rw/temp.xml")));
    QVERIFY(QFileInfo(path(QStringLiteral("cache/quorvel"))).isDir());
}

// With neither the program's folder nor the cache folder to be made, the
// file error says why the folder could not be made, not that it is missing.
void RatesPlaceTest::unmakeableCacheFolderSaysWhy()
{
    prepareUnprivileged();
    QVERIFY(makeOwnedFolder(QStringLiteral("ro"), false, true));
    QVERIFY(makeOwnedFolder(QStringLiteral("locked"), false));
    const QStringList lines =
        runProbe(QStringLiteral("ro"), QStringLiteral("locked/cache"), {QStringLiteral("create")});
    const QString file = path(QStringLiteral("locked/cache/quorvel/temp.xml"));
    QCOMPARE(lines.value(0), file);
    QCOMPARE(lines.value(1), QStringLiteral("Impossible de créer le fichier \"%1\". Permission denied").arg(file));
}

// A download whose folder turned read-only before it could be moved in
// place leaves no copy of its size behind: the folder refuses its removal
// too, so it is emptied.
void RatesPlaceTest::downloadThatCannotBePlacedLeavesNothing()
{
    prepareUnprivileged();
    QVERIFY(makeOwnedFolder(QStringLiteral("cache"), true));
    QVERIFY(makeOwnedFolder(QStringLiteral("rw"), true, true));
    const QStringList lines = runProbe(QStringLiteral("rw"), QStringLiteral("cache"), {QStringLiteral("turn-read-only")});
    QFile::setPermissions(path(QStringLiteral("rw")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(lines.value(0), path(QStringLiteral("rw/temp.xml")));
    QCOMPARE(lines.value(1), QStringLiteral("Impossible de créer le fichier \"%1\". Permission denied")
                                 .arg(path(QStringLiteral("rw/temp.xml"))));
    QStringList files = lines.mid(2);
    files.removeIf([](const QString &line) { return line.startsWith(QStringLiteral("ratesplace_probe ")); });
    QCOMPARE(files.size(), 1);
    QVERIFY2(rates::isTemporaryName(files[0].section(u' ', 0, 0).toStdString(), "temp.xml"), qPrintable(files[0]));
    QCOMPARE(files[0].section(u' ', 1), QStringLiteral("0"));
}

void RatesPlaceTest::systemFolders_data()
{
    QTest::addColumn<QString>("folder"); // "{root}" stands for the test's folder
    QTest::addColumn<bool>("system");

    QTest::newRow("/usr/bin") << QStringLiteral("/usr/bin") << true;
    QTest::newRow("/usr/local/bin") << QStringLiteral("/usr/local/bin") << true;
    QTest::newRow("/usr itself") << QStringLiteral("/usr") << true;
    QTest::newRow("/opt") << QStringLiteral("/opt/quorvel/bin") << true;
    QTest::newRow("/bin") << QStringLiteral("/bin") << true;
    QTest::newRow("a name that starts like one") << QStringLiteral("/usrlocal/bin") << false;
    QTest::newRow("out of it by ..") << QStringLiteral("/usr/../tmp") << false;
    QTest::newRow("a folder of one's own") << QStringLiteral("{root}/bin") << false;
    QTest::newRow("a link into /usr") << QStringLiteral("{root}/link") << true;
}

void RatesPlaceTest::systemFolders()
{
    QFETCH(QString, folder);
    QFETCH(bool, system);
    QVERIFY(QFile::link(QStringLiteral("/usr/bin"), path(QStringLiteral("link"))));
    folder.replace(QStringLiteral("{root}"), m_root->path());
    QCOMPARE(rates::isSystemFolder(local(folder)), system);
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
