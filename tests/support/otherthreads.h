#pragma once

// For the probes that run a download and then end: the download's thread
// hands over its outcome before it has quite ended, and ending the process
// under it would leave its thread-local state (OpenSSL's, for one) to the
// leak checker.

#include <chrono>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <thread>

namespace testsupport {

// Waits up to ten seconds for this process to be down to its one thread.
inline void waitForOtherThreads()
{
    for (int i = 0; i < 1000; ++i) {
        std::error_code error;
        const auto tasks = std::filesystem::directory_iterator("/proc/self/task", error);
        if (error || std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks)) <= 1)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace testsupport
