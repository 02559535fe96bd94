#pragma once

#include "rates/http.h"
#include "rates/uniquefd.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace rates {

// How long a reader or a writer of the rates file waits for another copy of
// the program to let go of it (changed by tests only).
std::chrono::milliseconds &fileLockWait();
// flock(fd, operation), waiting up to fileLockWait() for whoever holds a
// conflicting lock. 0, or the errno of the failure.
int lockWithin(int fd, int operation);

// Deletes a regular file at path, once whoever holds it has let go (or the
// wait is over); anything else, or a failure, is ignored.
void deleteFileIfPresent(const std::string &path);

// The destination of a download: created or truncated, locked against
// everyone else while open, closed on every path.
class OutputFile final : public DownloadDestination
{
public:
    // Throws std::runtime_error with the French file-creation message.
    explicit OutputFile(const std::string &path);
    ~OutputFile() override;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void write(const char *data, std::size_t size) override; // throws on a write error
    void rewind() override;
    void cutHere() override;
    std::uint64_t size() const { return m_pos; }

private:
    UniqueFd m_fd;
    std::uint64_t m_pos = 0;
};

// "<prefix> "path". reason" with the reason's trailing blanks and periods removed.
std::string fileErrorMessage(std::string_view frenchTemplate, const std::string &path, int errnoValue);

} // namespace rates
