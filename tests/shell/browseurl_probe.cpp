// Calls BrowseURL once on its argument and answers by its exit code (0 for
// true, 1 for false). Each call runs in a fresh process, so it sees the
// desktop set-up of the environment it was started with; GIO keeps the
// directories it read for the life of a process.
#include "shell/browseurl.h"

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    return shell::BrowseURL(argv[1]) ? 0 : 1;
}
