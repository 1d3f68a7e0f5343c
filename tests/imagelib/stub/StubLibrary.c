/*
 * A stand-in for libVelaImage.so that records what the binding does with it.
 * Each call appends a line to the file named by VELA_STUB_LOG. Built twice:
 * with VelaInit (vela_test_stub) and without (vela_test_noinit).
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "velaimage.h"

static void log_line(const char *fmt, ...) {
    const char *path = getenv("VELA_STUB_LOG");
    if (!path) return;
    FILE *f = fopen(path, "a");
    if (!f) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(f, fmt, ap);
    va_end(ap);
    fputc('\n', f);
    fclose(f);
}

#ifdef STUB_WITH_INIT
void VelaInit(void) { log_line("init"); }
#endif

void VelaFree(void) { log_line("free"); }

/* Calls both callbacks at once, so the test sees what they answer. */
void SetViewProgressFunc(VelaProgressFunc progress, VelaCancelFunc cancel, void *window) {
    if (!progress && !cancel && !window) {
        log_line("callbacks removed");
        return;
    }
    uint8_t flag = 7;
    const int p = progress ? progress(1, 2) : -1;
    const int c = cancel ? cancel(&flag) : -1;
    log_line("callbacks progress=%d cancel=%d flag=%d window=%s", p, c, flag, window ? "set" : "null");
}

/* 1 for names starting with "y". */
VelaBool MyisHaveJpegExif(const char16_t *file) {
    log_line("exif");
    return file && file[0] == u'y';
}
