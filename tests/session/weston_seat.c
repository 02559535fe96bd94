/* A seat with a keyboard for weston's headless backend, which has none: a
   module loaded with weston --modules. With no keyboard the compositor
   activates no window and gives the keyboard to none, and a window test
   could not see where the keyboard goes.

   Keys are typed on it through the FIFO named by QUORVEL_WESTON_KEYS, one
   line per key: its evdev code in decimal (linux/input-event-codes.h),
   pressed and released. The compositor sends them to whichever window it
   gave the keyboard, as it would a real keyboard's. */
#include <libweston/libweston.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

/* libweston's own, for its backends: exported, in no installed header. */
void weston_seat_init(struct weston_seat *seat, struct weston_compositor *compositor, const char *name);
int weston_seat_init_keyboard(struct weston_seat *seat, struct xkb_keymap *keymap);
void weston_compositor_read_presentation_clock(const struct weston_compositor *compositor, struct timespec *ts);
void notify_key(struct weston_seat *seat, const struct timespec *time, uint32_t key, enum wl_keyboard_key_state state,
                enum weston_key_state_update update_state);

struct typist {
    struct weston_seat *seat;
    uint32_t key;   /* the code read so far on the current line */
    int overlong;   /* the current line is no key code */
};

static void type_key(struct typist *t, uint32_t key)
{
    struct timespec now;
    weston_compositor_read_presentation_clock(t->seat->compositor, &now);
    notify_key(t->seat, &now, key, WL_KEYBOARD_KEY_STATE_PRESSED, STATE_UPDATE_AUTOMATIC);
    notify_key(t->seat, &now, key, WL_KEYBOARD_KEY_STATE_RELEASED, STATE_UPDATE_AUTOMATIC);
}

static int read_keys(int fd, uint32_t mask, void *data)
{
    struct typist *t = data;
    char buffer[256];
    ssize_t n;
    (void)mask;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                if (!t->overlong && t->key > 0)
                    type_key(t, t->key);
                t->key = 0;
                t->overlong = 0;
            } else if (c >= '0' && c <= '9' && t->key < 100000) {
                t->key = t->key * 10 + (uint32_t)(c - '0');
            } else {
                t->overlong = 1;
            }
        }
    }
    return 0;
}

WL_EXPORT int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[])
{
    (void)argc;
    (void)argv;
    /* Both live as long as the compositor. */
    struct weston_seat *seat = calloc(1, sizeof *seat);
    struct typist *t = calloc(1, sizeof *t);
    if (seat == NULL || t == NULL)
        return -1;
    weston_seat_init(seat, compositor, "default");
    if (weston_seat_init_keyboard(seat, NULL) < 0)
        return -1;
    t->seat = seat;

    const char *keys = getenv("QUORVEL_WESTON_KEYS");
    if (keys == NULL)
        return 0;
    /* Opened for writing too, so that the FIFO never reads as ended when a
       writer closes it. */
    const int fd = open(keys, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        weston_log("quorvel seat: cannot open %s: errno %d\n", keys, errno);
        return -1;
    }
    if (wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), fd, WL_EVENT_READABLE, read_keys, t) ==
        NULL)
        return -1;
    return 0;
}
