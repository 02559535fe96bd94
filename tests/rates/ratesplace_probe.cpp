// Prints where the rates file goes for this executable, wherever it was
// copied to. With "create", then makes the rates file's download file there
// and prints "created" or why it could not. With "turn-read-only", then
// writes a download's worth into it, makes its folder read-only, tries to
// move it in place and prints why that failed, then every file left in the
// folder with its size.
#include "base/paths.h"
#include "rates/ratesfile.h"
#include "rates/ratesplace.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char **argv)
{
    const std::string path = rates::ratesFilePath();
    std::printf("%s\n", path.c_str());
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "create") {
            rates::OutputFile out(path);
            std::printf("created\n");
        } else if (mode == "turn-read-only") {
            const std::filesystem::path folder = std::filesystem::path(path).parent_path();
            rates::OutputFile out(path);
            const std::string chunk(64 * 1024, 'x');
            for (int i = 0; i < 64; ++i)
                out.write(chunk.data(), chunk.size());
            if (::chmod(folder.c_str(), 0555) != 0) {
                std::perror("chmod");
                return 1;
            }
            try {
                out.commit();
                std::printf("placed\n");
            } catch (const std::exception &e) {
                std::printf("%s\n", e.what());
            }
            for (const auto &entry : std::filesystem::directory_iterator(folder))
                std::printf("%s %ju\n", entry.path().filename().c_str(),
                            static_cast<std::uintmax_t>(entry.is_regular_file() ? entry.file_size() : 0));
        }
    } catch (const std::exception &e) {
        std::printf("%s\n", e.what());
    }
    return 0;
}
