#include "rates/earlydownload.h"

#include "rates/ratesfile.h"

#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace rates {

struct EarlyDownload::Outcome {
    std::exception_ptr createError;
    bool fetched = false;
    std::string failure;
};

// What the thread and the owner share; the last to release it frees it.
struct EarlyDownload::Shared {
    ProgressReport progress;
    std::mutex mutex;
    bool ended = false;
    std::function<void()> notice;

    void end()
    {
        // Called under the lock, so that a notice withdrawn is never running.
        const std::lock_guard lock(mutex);
        ended = true;
        if (notice)
            std::exchange(notice, nullptr)();
    }
};

EarlyDownload::EarlyDownload(std::string address, std::string path, int port, Fetch fetch)
    : m_address(address)
    , m_startedAt(Clock::now())
    , m_shared(std::make_shared<Shared>())
{
    std::packaged_task<std::shared_ptr<Outcome>()> task(
        [address = std::move(address), path = std::move(path), port, fetch = std::move(fetch),
         shared = m_shared]() mutable {
            auto outcome = std::make_shared<Outcome>();
            try {
                OutputFile out(path);
                try {
                    fetch(address, out, port, &shared->progress);
                    outcome->fetched = true;
                } catch (const std::exception &e) {
                    // Reported by whoever collects the download.
                    outcome->failure = address + ": " + e.what();
                } catch (...) {
                    outcome->failure = address + ": unknown failure";
                }
                out.commit();
            } catch (...) {
                outcome->createError = std::current_exception();
            }
            // What the fetch holds is released now, on this thread, rather
            // than when the outcome is collected.
            fetch = nullptr;
            return outcome;
        });
    m_outcome = task.get_future();
    std::thread([task = std::move(task), shared = m_shared]() mutable {
        task();
        shared->end();
    }).detach();
}

EarlyDownload::~EarlyDownload() = default;

ProgressReport::Snapshot EarlyDownload::progress() const
{
    return m_shared->progress.snapshot();
}

void EarlyDownload::cancel()
{
    m_shared->progress.cancel();
}

bool EarlyDownload::done() const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->ended;
}

void EarlyDownload::whenDone(std::function<void()> notice)
{
    std::unique_lock lock(m_shared->mutex);
    if (!m_shared->ended) {
        m_shared->notice = std::move(notice);
        return;
    }
    m_shared->notice = nullptr;
    lock.unlock();
    if (notice)
        notice();
}

bool EarlyDownload::finish()
{
    const std::shared_ptr<Outcome> outcome = m_outcome.get();
    if (outcome->createError)
        std::rethrow_exception(outcome->createError);
    m_failure = outcome->failure;
    return outcome->fetched;
}

} // namespace rates
