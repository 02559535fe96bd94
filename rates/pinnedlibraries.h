#pragma once

// Some of the libraries the HTTP module brings cannot be unloaded with it:
// OpenSSL marks itself so (NODELETE), for its handlers at exit. What they
// keep resident is a few MiB of code and tables that the program never runs
// again. These give those pages back once the module is gone, the nearest
// thing to the unloading those libraries refuse.
//
// Only pages that are exactly the file's bytes are released: the library's
// segments that are never writable, less the part the loader relocates and
// then makes read-only (RELRO); nothing of a library whose code the loader
// patches (text relocations). Releasing such a page loses nothing: should
// the code run again, the page is read back from the file.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rates {

// The libraries loaded in this process, by load address. Taken before the
// module is loaded: what is there afterwards and not here came with it, or
// with another thread's load meanwhile, which the libraries' own flag sorts
// out.
class LoadedLibraries
{
public:
    static LoadedLibraries now();
    bool contains(std::uintptr_t base) const;

private:
    std::vector<std::uintptr_t> m_bases;
};

// A library's program headers, as far as they matter here.
struct Segment {
    enum Kind { Load, Relro, Other } kind = Other;
    std::uintptr_t address = 0; // where it lies in memory
    std::size_t size = 0;
    bool writable = false;
};

struct PageRange {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    friend bool operator==(const PageRange &, const PageRange &) = default;
};

// The pages of a library's segments that hold the file's bytes alone (see
// above), given its segments and whether it has text relocations. A page
// that a written segment or the relocated part touches at all is left.
std::vector<PageRange> fileOnlyPages(const std::vector<Segment> &segments, bool textRelocations,
                                     std::size_t pageSize);

// Releases the file-only pages of the libraries loaded since before that
// are marked never to be unloaded. Returns how many bytes of address space it
// released; 0 where the system offers no way to.
std::size_t releasePinnedLibrariesSince(const LoadedLibraries &before);

} // namespace rates
