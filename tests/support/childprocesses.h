#pragma once

// The processes this test process has started and that have not ended yet,
// read from /proc: every thread's list of children.

#include <filesystem>
#include <fstream>
#include <vector>

namespace testsupport {

inline std::vector<long> childProcesses()
{
    std::vector<long> found;
    std::error_code error;
    for (const auto &thread : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream children(thread.path() / "children");
        for (long pid; children >> pid;)
            found.push_back(pid);
    }
    return found;
}

} // namespace testsupport
