#pragma once

// The processes a process (by default this one) has started and that have
// not been reaped yet, read from /proc: every thread's list of children.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<long> childProcesses(long pid = 0)
{
    std::vector<long> found;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/task";
    for (const auto &thread : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream children(thread.path() / "children");
        for (long pid; children >> pid;)
            found.push_back(pid);
    }
    return found;
}

} // namespace testsupport
