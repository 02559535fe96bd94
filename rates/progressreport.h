#pragma once

#include "rates/http/http.h"

#include <atomic>
#include <cstdint>

namespace rates {

// A download's progress as another thread sees it, and that thread's request
// to stop it: the download writes, the watcher reads and cancels, each from
// its own thread.
class ProgressReport final : public DownloadProgress
{
public:
    struct Snapshot {
        std::uint64_t received = 0;
        std::int64_t total = -1; // unknown
    };

    bool carryOn(std::uint64_t received, std::int64_t total) noexcept override
    {
        m_received.store(received, std::memory_order_relaxed);
        m_total.store(total, std::memory_order_relaxed);
        return !m_cancelled.load(std::memory_order_acquire);
    }

    Snapshot snapshot() const noexcept
    {
        return {m_received.load(std::memory_order_relaxed), m_total.load(std::memory_order_relaxed)};
    }

    void cancel() noexcept { m_cancelled.store(true, std::memory_order_release); }
    bool cancelled() const noexcept { return m_cancelled.load(std::memory_order_acquire); }

private:
    std::atomic<std::uint64_t> m_received{0};
    std::atomic<std::int64_t> m_total{-1};
    std::atomic<bool> m_cancelled{false};
};

} // namespace rates
