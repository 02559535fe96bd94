// A stand-in web-view helper that owns a real X window: it makes a window on
// the display, as the real helper does, then runs the shell script given as
// its first argument as a child, with its input and output, the window's id
// in STANDIN_WINDOW and the remaining arguments as $1, $2... ($PPID is the
// stand-in); it keeps the window until the script ends, and ends with the
// script's status. The script ends with it.
//
//     xwindow-standin 'echo "window $STANDIN_WINDOW"; while read l; do echo done; done' ARGS...

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SCRIPT [ARGS...]\n", argv[0]);
        return 2;
    }
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "xwindow-standin: no display\n");
        return 2;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    // Like the real helper's: shown out of sight, with no window manager
    // frame, until the program takes it in.
    const uint32_t values[] = {screen->white_pixel, 1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -20000, -20000, 400, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, window);
    xcb_flush(connection);

    const pid_t child = fork();
    if (child < 0)
        return 2;
    if (child == 0) {
        // Gone with us, whoever ends us.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(xcb_get_file_descriptor(connection));
        setenv("STANDIN_WINDOW", std::to_string(window).c_str(), 1);
        std::vector<char *> args{const_cast<char *>("/bin/sh"), const_cast<char *>("-c"), argv[1],
                                 const_cast<char *>("xwindow-standin")};
        for (int i = 2; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execv("/bin/sh", args.data());
        _exit(127);
    }
    // Our own copies of the pipes go, so the program sees the script's end
    // as the helper's.
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    xcb_disconnect(connection);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
