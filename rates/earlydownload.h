#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>

namespace rates {

class OutputFile;

// The start-up download of the rates file begun on a thread of its own before
// any window exists, so that loading the HTTP client and the round trip to
// the server overlap the toolkit's own start. The main window collects it
// where it would otherwise download.
class EarlyDownload
{
public:
    using Fetch = std::function<void(const std::string &address, OutputFile &out, int port)>;

    // Deletes the file at path, creates it and fetches address into it,
    // all on the new thread.
    EarlyDownload(std::string address, std::string path, int port, Fetch fetch);
    // Never waits: a thread still busy (a stalled server) must not hold up
    // the program's end. It shares nothing with this object.
    ~EarlyDownload();
    EarlyDownload(const EarlyDownload &) = delete;
    EarlyDownload &operator=(const EarlyDownload &) = delete;

    const std::string &address() const { return m_address; }
    const std::string &path() const { return m_path; }

    // Waits for the end; call once. Rethrows the failure to create the file;
    // false when the fetch itself failed.
    bool finish();

private:
    struct Outcome;
    std::string m_address;
    std::string m_path;
    std::future<std::shared_ptr<Outcome>> m_outcome;
};

// This process's one early download: handed over at start-up, taken back by
// the main window. take gives it only for the same address and path, and
// only once; otherwise null.
void beginEarlyDownload(std::unique_ptr<EarlyDownload> download);
std::unique_ptr<EarlyDownload> takeEarlyDownload(const std::string &address, const std::string &path);

} // namespace rates
