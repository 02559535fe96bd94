/*
 * Vets a library file before it is loaded, reading its headers and mapping none of it.
 * checkModuleFile opens the file, takes its size once from fstat and picks the 32-bit or 64-bit
 * layout from the identification bytes; checkTables then holds the tables and loadable segments
 * against that size through fits. A failed test leaves by refuse's exception, so a normal return
 * means the file passed.
 */
#include "base/modulefile.h"

#include "base/uniquefd.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace rates {

namespace {

[[noreturn]] void refuse(const std::string &path, const std::string &why)
{
    throw std::runtime_error(path + ": " + why);
}

// Loops because pread may give fewer bytes than asked for. An interrupted call is repeated; an
// error or the end of the file before size bytes gives false.
bool readAt(int fd, void *buffer, std::size_t size, std::uint64_t offset)
{
    auto *bytes = static_cast<char *>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Whether count entries of entrySize bytes from offset fit in a file of
// fileSize bytes, without overflowing on the way.
bool fits(std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize, std::uint64_t fileSize)
{
    if (offset > fileSize)
        return false;
    // Divides instead of multiplying, so huge header values cannot wrap: with fileSize 1000,
    // offset 64 and count 10, an entry may take up to 936 / 10 = 93 bytes. The test above keeps
    // the subtraction from wrapping, and a count of 0 skips the division.
    return count == 0 || entrySize <= (fileSize - offset) / count;
}

template <typename Header, typename ProgramHeader>
void checkTables(int fd, const std::string &path, std::uint64_t fileSize)
{
    Header header{};
    if (!readAt(fd, &header, sizeof header, 0))
        refuse(path, "cut short inside its ELF header");
    // The entry size must match exactly, since the table is read below straight into an array of
    // ProgramHeader.
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(ProgramHeader))
        refuse(path, "no program header table a loader could read");
    if (!fits(header.e_phoff, header.e_phnum, header.e_phentsize, fileSize))
        refuse(path, "cut short: its program header table lies past its end");
    // An offset of 0 means the file has no section header table, which is accepted.
    if (header.e_shoff != 0 && !fits(header.e_shoff, header.e_shnum, header.e_shentsize, fileSize))
        refuse(path, "cut short: its section header table lies past its end");
    std::vector<ProgramHeader> segments(header.e_phnum);
    if (!readAt(fd, segments.data(), segments.size() * sizeof(ProgramHeader), header.e_phoff))
        refuse(path, "its program header table cannot be read");
    for (const ProgramHeader &segment : segments) {
        // Compares the size in the file, not in memory: zero-filled data makes a segment's memory
        // size larger in a sound file.
        if (segment.p_type == PT_LOAD && !fits(segment.p_offset, 1, segment.p_filesz, fileSize))
            refuse(path, "cut short: a segment it maps lies past its end");
    }
}

} // namespace

void checkModuleFile(const std::string &path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        refuse(path, std::system_category().message(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        refuse(path, std::system_category().message(errno));
    if (!S_ISREG(st.st_mode))
        refuse(path, "not a regular file");
    const auto size = static_cast<std::uint64_t>(st.st_size);

    unsigned char ident[EI_NIDENT] = {};
    // The magic bytes are read on their own first, so a short text file is called "not an ELF
    // file", while a 10-byte file that starts with them is called cut short.
    if (!readAt(fd.get(), ident, SELFMAG, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        refuse(path, "not an ELF file");
    if (!readAt(fd.get(), ident, sizeof ident, 0))
        refuse(path, "cut short inside its ELF header");
    if (ident[EI_CLASS] == ELFCLASS64)
        checkTables<Elf64_Ehdr, Elf64_Phdr>(fd.get(), path, size);
    else if (ident[EI_CLASS] == ELFCLASS32)
        checkTables<Elf32_Ehdr, Elf32_Phdr>(fd.get(), path, size);
    else
        refuse(path, "an ELF file of no class the loader knows");
}

} // namespace rates
