#include "rates/pinnedlibraries.h"

#include <algorithm>

#if defined(__linux__) && defined(__GLIBC__)
#define QUORVEL_RELEASE_PINNED 1
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace rates {

bool LoadedLibraries::contains(std::uintptr_t base) const
{
    return std::find(m_bases.begin(), m_bases.end(), base) != m_bases.end();
}

std::vector<PageRange> fileOnlyPages(const std::vector<Segment> &segments, bool textRelocations,
                                     std::size_t pageSize)
{
    std::vector<PageRange> pages;
    if (textRelocations || pageSize == 0)
        return pages;
    const auto down = [pageSize](std::uintptr_t a) { return a - a % pageSize; };
    const auto up = [&](std::uintptr_t a) { return down(a + pageSize - 1); };
    // Whatever is written, or may have been: the writable segments and the
    // relocated read-only part, each to the whole pages it touches.
    std::vector<PageRange> written;
    for (const Segment &s : segments)
        if ((s.kind == Segment::Load && s.writable) || s.kind == Segment::Relro)
            written.push_back({down(s.address), up(s.address + s.size)});
    for (const Segment &s : segments) {
        if (s.kind != Segment::Load || s.writable)
            continue;
        // Every page it touches: a page it shares with another segment that
        // is never written holds the file's bytes too, and one shared with a
        // written part goes with the written ranges below.
        std::vector<PageRange> pieces{{down(s.address), up(s.address + s.size)}};
        for (const PageRange &w : written) {
            std::vector<PageRange> kept;
            for (const PageRange &p : pieces) {
                if (w.end <= p.start || w.start >= p.end) {
                    kept.push_back(p);
                    continue;
                }
                if (p.start < w.start)
                    kept.push_back({p.start, w.start});
                if (w.end < p.end)
                    kept.push_back({w.end, p.end});
            }
            pieces = std::move(kept);
        }
        for (const PageRange &p : pieces)
            if (p.start < p.end)
                pages.push_back(p);
    }
    return pages;
}

#ifdef QUORVEL_RELEASE_PINNED

LoadedLibraries LoadedLibraries::now()
{
    LoadedLibraries loaded;
    ::dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *data) {
            static_cast<LoadedLibraries *>(data)->m_bases.push_back(info->dlpi_addr);
            return 0;
        },
        &loaded);
    return loaded;
}

namespace {

struct Search {
    const LoadedLibraries *before;
    std::size_t pageSize;
    std::vector<PageRange> pages;
};

// Whether the library's dynamic section marks it never to be unloaded, and
// whether it has text relocations.
void readFlags(const dl_phdr_info &info, bool &pinned, bool &textRelocations)
{
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr) &header = info.dlpi_phdr[i];
        if (header.p_type != PT_DYNAMIC)
            continue;
        for (auto *d = reinterpret_cast<const ElfW(Dyn) *>(info.dlpi_addr + header.p_vaddr); d->d_tag != DT_NULL;
             ++d) {
            if (d->d_tag == DT_FLAGS_1 && (d->d_un.d_val & DF_1_NODELETE) != 0)
                pinned = true;
            if (d->d_tag == DT_TEXTREL || (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL) != 0))
                textRelocations = true;
        }
    }
}

int collect(dl_phdr_info *info, std::size_t, void *data)
{
    Search &search = *static_cast<Search *>(data);
    // The executable has no file name; what was there before the module
    // (the system's virtual library among it) is not looked at.
    if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0' || search.before->contains(info->dlpi_addr))
        return 0;
    bool pinned = false;
    bool textRelocations = false;
    readFlags(*info, pinned, textRelocations);
    if (!pinned)
        return 0;
    std::vector<Segment> segments;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &header = info->dlpi_phdr[i];
        Segment s;
        s.kind = header.p_type == PT_LOAD ? Segment::Load : header.p_type == PT_GNU_RELRO ? Segment::Relro
                                                                                          : Segment::Other;
        s.address = info->dlpi_addr + header.p_vaddr;
        s.size = header.p_memsz;
        s.writable = (header.p_flags & PF_W) != 0;
        segments.push_back(s);
    }
    const std::vector<PageRange> pages = fileOnlyPages(segments, textRelocations, search.pageSize);
    search.pages.insert(search.pages.end(), pages.begin(), pages.end());
    return 0;
}

} // namespace

std::size_t releasePinnedLibrariesSince(const LoadedLibraries &before)
{
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return 0;
    Search search{&before, static_cast<std::size_t>(pageSize), {}};
    ::dl_iterate_phdr(collect, &search);
    // One call for each run of adjacent ranges: each call costs every other
    // thread's processor a flush of its address translations.
    std::sort(search.pages.begin(), search.pages.end(),
              [](const PageRange &a, const PageRange &b) { return a.start < b.start; });
    std::vector<PageRange> runs;
    for (const PageRange &p : search.pages) {
        if (!runs.empty() && runs.back().end >= p.start)
            runs.back().end = std::max(runs.back().end, p.end);
        else
            runs.push_back(p);
    }
    std::size_t released = 0;
    for (const PageRange &p : runs)
        if (::madvise(reinterpret_cast<void *>(p.start), p.end - p.start, MADV_DONTNEED) == 0)
            released += p.end - p.start;
    return released;
}

#else

LoadedLibraries LoadedLibraries::now()
{
    return {};
}

std::size_t releasePinnedLibrariesSince(const LoadedLibraries &)
{
    return 0;
}

#endif

} // namespace rates
