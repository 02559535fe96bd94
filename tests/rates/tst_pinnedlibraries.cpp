// What the HTTP module leaves behind: the pages of the libraries that refuse
// to be unloaded are released where they hold the file's bytes alone, and
// nothing written is lost.
#include "rates/pinnedlibraries.h"

#include <QFile>
#include <QTest>

#include <dlfcn.h>

using rates::PageRange;
using rates::Segment;

Q_DECLARE_METATYPE(std::vector<Segment>)
Q_DECLARE_METATYPE(std::vector<PageRange>)

namespace {

constexpr std::size_t page = 4096;

Segment load(std::uintptr_t address, std::size_t size, bool writable)
{
    return {Segment::Load, address, size, writable};
}

Segment relro(std::uintptr_t address, std::size_t size)
{
    return {Segment::Relro, address, size, false};
}

// The resident and copied KiB of each mapping of the file named name.
struct Mapping {
    bool writable = false;
    long residentKiB = 0;
    long anonymousKiB = 0;
};

QList<Mapping> mappingsOf(const QByteArray &name)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    QList<Mapping> found;
    bool inFile = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !fields[0].endsWith(':')) {
            inFile = fields.size() >= 6 && fields[5].endsWith(name);
            if (inFile)
                found.append({fields[1].at(1) == 'w', 0, 0});
        } else if (inFile && fields.size() >= 2 && fields[0] == "Rss:") {
            found.last().residentKiB = fields[1].toLong();
        } else if (inFile && fields.size() >= 2 && fields[0] == "Anonymous:") {
            found.last().anonymousKiB = fields[1].toLong();
        }
    }
    return found;
}

// The KiB resident in the mappings that hold the file's bytes alone.
long fileOnlyResidentKiB(const QByteArray &name)
{
    long sum = 0;
    for (const Mapping &m : mappingsOf(name))
        if (!m.writable && m.anonymousKiB == 0)
            sum += m.residentKiB;
    return sum;
}

struct Fixture {
    void *handle = nullptr;
    long (*sum)() = nullptr;
    int *written = nullptr;
};

Fixture open(const char *path)
{
    Fixture f;
    f.handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (f.handle != nullptr) {
        f.sum = reinterpret_cast<long (*)()>(::dlsym(f.handle, "fixture_sum"));
        f.written = static_cast<int *>(::dlsym(f.handle, "fixture_written"));
    }
    return f;
}

} // namespace

class TestPinnedLibraries : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileOnlyPages_data()
    {
        QTest::addColumn<std::vector<Segment>>("segments");
        QTest::addColumn<bool>("textRelocations");
        QTest::addColumn<std::vector<PageRange>>("expected");

        // As the linker lays out a library: headers and read-only data, code,
        // more read-only data, then the writable segment, whose first part
        // the loader relocates and makes read-only.
        const std::vector<Segment> usual{load(0x10000, 0x3000, false), load(0x13000, 0x8000, false),
                                         load(0x1b000, 0x2000, false), load(0x1e000, 0x3000, true),
                                         relro(0x1e000, 0x1800)};
        QTest::newRow("a usual library") << usual << false
                                         << std::vector<PageRange>{{0x10000, 0x13000}, {0x13000, 0x1b000},
                                                                   {0x1b000, 0x1d000}};
        QTest::newRow("text relocations: nothing") << usual << true << std::vector<PageRange>{};
        // Read-only data relocated in place: the relocated pages stay,
        // whole, the rest of the segment goes.
        QTest::newRow("relocated part inside a read-only segment")
            << std::vector<Segment>{load(0x10000, 0x6000, false), relro(0x12800, 0x1000)} << false
            << std::vector<PageRange>{{0x10000, 0x12000}, {0x14000, 0x16000}};
        // A page a read-only segment shares with a writable one stays; its
        // other part pages go.
        QTest::newRow("page shared with a writable segment")
            << std::vector<Segment>{load(0x10800, 0x3000, false), load(0x13800, 0x1000, true)} << false
            << std::vector<PageRange>{{0x10000, 0x13000}};
        QTest::newRow("page shared by two read-only segments")
            << std::vector<Segment>{load(0x10000, 0x1800, false), load(0x11800, 0x1000, false)} << false
            << std::vector<PageRange>{{0x10000, 0x12000}, {0x11000, 0x13000}};
        QTest::newRow("smaller than a page")
            << std::vector<Segment>{load(0x10100, 0x200, false)} << false
            << std::vector<PageRange>{{0x10000, 0x11000}};
    }

    void fileOnlyPages()
    {
        QFETCH(std::vector<Segment>, segments);
        QFETCH(bool, textRelocations);
        QFETCH(std::vector<PageRange>, expected);
        QVERIFY(rates::fileOnlyPages(segments, textRelocations, page) == expected);
    }

    // A library marked never to be unloaded, used and closed: its code and
    // read-only data leave memory, what it wrote stays, and it still runs.
    // One loaded beside it without the mark, and kept open, keeps its pages.
    void pinnedLibraryLetsGoOfItsFilePages()
    {
        const rates::LoadedLibraries before = rates::LoadedLibraries::now();
        Fixture pinned = open(QUORVEL_PINNED_FIXTURE);
        QVERIFY2(pinned.sum && pinned.written, ::dlerror());
        Fixture plain = open(QUORVEL_PLAIN_FIXTURE);
        QVERIFY2(plain.sum && plain.written, ::dlerror());
        const long sum = pinned.sum();
        QCOMPARE(plain.sum(), sum);
        *pinned.written = 42;
        QCOMPARE(::dlclose(pinned.handle), 0);
        QVERIFY(fileOnlyResidentKiB("libpinned_fixture.so") >= 256);
        QVERIFY(fileOnlyResidentKiB("libplain_fixture.so") >= 256);

        QVERIFY(rates::releasePinnedLibrariesSince(before) >= 256 * 1024);

        QCOMPARE(fileOnlyResidentKiB("libpinned_fixture.so"), 0);
        QVERIFY(fileOnlyResidentKiB("libplain_fixture.so") >= 256);
        QCOMPARE(*pinned.written, 42);
        QCOMPARE(pinned.sum(), sum);
        ::dlclose(plain.handle);
    }

    // A library there before is not touched, pinned or not.
    void librariesLoadedBeforeStay()
    {
        Fixture pinned = open(QUORVEL_PINNED_FIXTURE);
        QVERIFY(pinned.sum);
        pinned.sum();
        const rates::LoadedLibraries before = rates::LoadedLibraries::now();
        QVERIFY(fileOnlyResidentKiB("libpinned_fixture.so") >= 256);
        QCOMPARE(rates::releasePinnedLibrariesSince(before), std::size_t{0});
        QVERIFY(fileOnlyResidentKiB("libpinned_fixture.so") >= 256);
    }
};

QTEST_GUILESS_MAIN(TestPinnedLibraries)
#include "tst_pinnedlibraries.moc"
