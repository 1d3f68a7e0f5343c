/* keyburst: a burst of key presses sent to an X11 picture viewer, timed from outside.
 *
 * Starts the program in its own process group, waits until its largest top-level window shows
 * the colour --first R,G,B at its centre (+ --dx/--dy), sends --count presses of --key (e.g.
 * "Next", "ctrl+slash") --gap-ms apart through XTEST, and times from the first press until the
 * screen shows one of the --last R,G,B colours (repeatable) at the same point, sampled over a
 * block of --last-block pixels (default --block). On the way it notes every other colour of --seen
 * (repeatable) that was on screen, so a run can tell whether the program drew pictures the
 * user had already passed. Needs an X server without a window manager (Xvfb).
 *
 * Prints one line: start_ms=... burst_ms=... seen=a,b,... vmhwm_kb=...
 *
 * Build: gcc -O2 -o keyburst keyburst.c -lX11 /usr/lib/x86_64-linux-gnu/libXtst.so.6
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern int XTestFakeKeyEvent(Display *, unsigned int, int, unsigned long);

typedef struct { int r, g, b; } Rgb;

static Display *dpy;
static Window root;
static Window *before;
static unsigned nbefore;

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void sleep_ms(double ms) {
    if (ms <= 0) return;
    struct timespec ts = {(time_t)(ms / 1000), (long)((ms - (time_t)(ms / 1000) * 1000) * 1e6)};
    nanosleep(&ts, NULL);
}

static int quiet(Display *d, XErrorEvent *e) { (void)d; (void)e; return 0; }

static int existed(Window w) {
    for (unsigned i = 0; i < nbefore; i++)
        if (before[i] == w) return 1;
    return 0;
}

static int largest_new(XWindowAttributes *out, Window *win) {
    Window r, p, *kids = NULL;
    unsigned n = 0;
    long best = 0;
    if (!XQueryTree(dpy, root, &r, &p, &kids, &n)) return 0;
    for (unsigned i = 0; i < n; i++) {
        XWindowAttributes a;
        if (existed(kids[i]) || !XGetWindowAttributes(dpy, kids[i], &a)) continue;
        if (a.map_state != IsViewable || a.width < 200 || a.height < 150) continue;
        if ((long)a.width * a.height > best) { best = (long)a.width * a.height; *out = a; *win = kids[i]; }
    }
    if (kids) XFree(kids);
    return best > 0;
}

/* Mean colour of a block of the screen. */
static int sample(int cx, int cy, int block, Rgb *mean) {
    XImage *img = XGetImage(dpy, root, cx - block / 2, cy - block / 2, block, block, AllPlanes, ZPixmap);
    if (!img) return 0;
    long s[3] = {0, 0, 0};
    for (int y = 0; y < block; y++)
        for (int x = 0; x < block; x++) {
            unsigned long px = XGetPixel(img, x, y);
            s[0] += (px >> 16) & 255; s[1] += (px >> 8) & 255; s[2] += px & 255;
        }
    XDestroyImage(img);
    mean->r = s[0] / (block * block); mean->g = s[1] / (block * block); mean->b = s[2] / (block * block);
    return 1;
}

static int near(Rgb a, Rgb b, int tol) {
    return abs(a.r - b.r) <= tol && abs(a.g - b.g) <= tol && abs(a.b - b.b) <= tol;
}

static Rgb parse_rgb(const char *s) {
    Rgb c = {0, 0, 0};
    if (sscanf(s, "%d,%d,%d", &c.r, &c.g, &c.b) != 3) { fprintf(stderr, "keyburst: bad colour %s\n", s); exit(2); }
    return c;
}

/* "ctrl+shift+Next" -> modifier keycodes and the key's keycode. */
static int parse_key(const char *spec, KeyCode *mods, int *nmods, KeyCode *key) {
    char buf[128];
    snprintf(buf, sizeof buf, "%s", spec);
    *nmods = 0;
    char *save = NULL;
    for (char *tok = strtok_r(buf, "+", &save); tok; tok = strtok_r(NULL, "+", &save)) {
        KeySym sym;
        int is_mod = 1;
        if (!strcasecmp(tok, "ctrl")) sym = XK_Control_L;
        else if (!strcasecmp(tok, "shift")) sym = XK_Shift_L;
        else if (!strcasecmp(tok, "alt")) sym = XK_Alt_L;
        else { sym = XStringToKeysym(tok); is_mod = 0; }
        if (sym == NoSymbol) return 0;
        KeyCode code = XKeysymToKeycode(dpy, sym);
        if (!code) return 0;
        if (is_mod) { if (*nmods < 3) mods[(*nmods)++] = code; }
        else *key = code;
    }
    return *key != 0;
}

static long vmhwm_kb(pid_t pid) {
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *f = fopen(path, "r");
    long kb = -1;
    if (!f) return -1;
    while (fgets(line, sizeof line, f))
        if (!strncmp(line, "VmHWM:", 6)) kb = atol(line + 6);
    fclose(f);
    return kb;
}

int main(int argc, char **argv) {
    Rgb first = {0, 0, 0}, last[4], seen[32];
    int nseen = 0, have_first = 0, nlast = 0, count = 1, dx = 0, dy = 0, block = 16, last_block = 0, tol = 14;
    double gap = 60, timeout = 30000, settle = 300;
    const char *keyspec = "Next";
    int i = 1;
    for (; i < argc; i++) {
        if (!strcmp(argv[i], "--")) { i++; break; }
        if (i + 1 >= argc) break;
        if (!strcmp(argv[i], "--first")) { first = parse_rgb(argv[++i]); have_first = 1; }
        else if (!strcmp(argv[i], "--last") && nlast < 4) last[nlast++] = parse_rgb(argv[++i]);
        else if (!strcmp(argv[i], "--last-block")) last_block = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--seen") && nseen < 32) seen[nseen++] = parse_rgb(argv[++i]);
        else if (!strcmp(argv[i], "--key")) keyspec = argv[++i];
        else if (!strcmp(argv[i], "--count")) count = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--gap-ms")) gap = atof(argv[++i]);
        else if (!strcmp(argv[i], "--settle-ms")) settle = atof(argv[++i]);
        else if (!strcmp(argv[i], "--timeout-ms")) timeout = atof(argv[++i]);
        else if (!strcmp(argv[i], "--dx")) dx = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--dy")) dy = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--block")) block = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--tol")) tol = atoi(argv[++i]);
        else { fprintf(stderr, "keyburst: unknown option %s\n", argv[i]); return 2; }
    }
    if (last_block <= 0) last_block = block;
    if (i >= argc || !have_first || !nlast || count < 1) {
        fprintf(stderr, "usage: keyburst --first R,G,B --last R,G,B [--seen R,G,B]... [--key K] "
                        "[--count N] [--gap-ms M] [--dx X --dy Y] -- PROGRAM ARGS...\n");
        return 2;
    }
    dpy = XOpenDisplay(NULL);
    if (!dpy) { fprintf(stderr, "keyburst: no display\n"); return 2; }
    XSetErrorHandler(quiet);
    root = DefaultRootWindow(dpy);
    Window r, p;
    XQueryTree(dpy, root, &r, &p, &before, &nbefore);
    KeyCode mods[3], key = 0;
    int nmods = 0;
    if (!parse_key(keyspec, mods, &nmods, &key)) { fprintf(stderr, "keyburst: bad key %s\n", keyspec); return 2; }

    const double t0 = now_ms();
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[i], argv + i);
        _exit(127);
    }
    setpgid(child, child);

    int status = 1, cx = 0, cy = 0;
    unsigned seen_mask = 0;
    double start_ms = -1, burst_ms = -1;
    XWindowAttributes wa;
    memset(&wa, 0, sizeof wa);
    Window win = 0;
    Rgb c;
    while (now_ms() - t0 < timeout) {
        if (largest_new(&wa, &win)) {
            cx = wa.x + wa.width / 2 + dx; cy = wa.y + wa.height / 2 + dy;
            if (sample(cx, cy, block, &c) && near(c, first, tol)) { start_ms = now_ms() - t0; break; }
        }
        sleep_ms(5);
    }
    if (start_ms >= 0) {
        sleep_ms(settle);  /* let the program go idle, as a user would look first */
        XWarpPointer(dpy, None, win, 0, 0, 0, 0, wa.width / 2, wa.height / 2);
        XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
        XSync(dpy, False);
        const double k0 = now_ms();
        int sent = 0;
        while (now_ms() - k0 < timeout) {
            if (sent < count && now_ms() - k0 >= sent * gap) {
                for (int m = 0; m < nmods; m++) XTestFakeKeyEvent(dpy, mods[m], True, CurrentTime);
                XTestFakeKeyEvent(dpy, key, True, CurrentTime);
                XTestFakeKeyEvent(dpy, key, False, CurrentTime);
                for (int m = nmods - 1; m >= 0; m--) XTestFakeKeyEvent(dpy, mods[m], False, CurrentTime);
                XFlush(dpy);
                sent++;
            }
            if (nseen && sample(cx, cy, block, &c))
                for (int s = 0; s < nseen; s++)
                    if (near(c, seen[s], tol)) seen_mask |= 1u << s;
            int done = 0;
            if (sent == count && sample(cx, cy, last_block, &c))
                for (int l = 0; l < nlast; l++) done |= near(c, last[l], tol);
            if (done) { burst_ms = now_ms() - k0; status = 0; break; }
            sleep_ms(2);
        }
    }
    const long hwm = vmhwm_kb(child);
    kill(-child, SIGTERM);
    for (int w = 0; w < 100 && waitpid(child, NULL, WNOHANG) == 0; w++) sleep_ms(20);
    kill(-child, SIGKILL);
    waitpid(child, NULL, 0);

    printf("start_ms=%.1f burst_ms=%.1f seen=", start_ms, burst_ms);
    for (int s = 0, n = 0; s < nseen; s++)
        if (seen_mask & (1u << s)) printf("%s%d", n++ ? "," : "", s);
    printf(" vmhwm_kb=%ld\n", hwm);
    return status;
}
