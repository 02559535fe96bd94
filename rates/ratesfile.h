#pragma once

#include "rates/http/http.h"
#include "base/uniquefd.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace rates {

// How long since its last write a download's temporary file must lie before
// a later start takes it for what a killed copy left behind and removes it:
// far past the longest a download may last.
inline constexpr std::chrono::minutes staleDownloadAge{10};

// The destination of a download: a temporary file of its own in path's
// folder, created afresh and never through a link, and moved over path when
// the download ends, also empty or partial. Whoever reads path sees a whole
// file, the last one moved there, and never waits for a writer; copies of
// the program downloading at once each fill their own file, and none takes
// another's. A link at path is replaced, never followed.
class OutputFile final : public DownloadDestination
{
public:
    // Throws std::runtime_error with the French file-creation message when
    // path is a folder or the temporary file cannot be made; on Windows also
    // when path could never be replaced by a file: a link to a folder, a
    // device's name (CON, NUL), a read-only file. Removes the temporary files
    // of killed copies (see staleDownloadAge) first.
    explicit OutputFile(const std::string &path);
    // Places the file as commit() does when that was not called; a failure
    // then leaves path as it was and removes the temporary file.
    ~OutputFile() override;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void write(const char *data, std::size_t size) override; // throws on a write error
    void rewind() override;
    void cutHere() override;
    std::uint64_t size() const { return m_pos; }

    // Moves the file over path; later calls do nothing. Throws
    // std::runtime_error with the French file-creation message when it
    // cannot, and the temporary file is removed.
    void commit();
    // Where the bytes go until commit().
    std::string temporaryPath() const;

private:
    std::string m_path;
    std::string m_folder;
    std::string m_name;
    std::string m_temporaryName;
#ifdef _WIN32
    UniqueHandle m_file;
#else
    UniqueFd m_folderFd;
    UniqueFd m_fd;
#endif
    std::uint64_t m_pos = 0;
    bool m_placed = false;
};

// Whether name is one that OutputFile gives its temporary files for a rates
// file called fileName.
bool isTemporaryName(std::string_view name, std::string_view fileName);

namespace detail {
// A fresh name for a temporary file of a rates file called fileName, one
// that isTemporaryName knows.
std::string temporaryName(const std::string &fileName);
} // namespace detail

// "<prefix> "path". reason" with the reason's trailing blanks and periods removed.
std::string fileErrorMessage(std::string_view frenchTemplate, const std::string &path, int errnoValue);
std::string fileErrorMessage(std::string_view frenchTemplate, const std::string &path, std::string reason);

} // namespace rates
