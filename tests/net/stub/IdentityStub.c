/* A stand-in for the archiver's identity library: GetCIDW writes the
   identifier it was built with. Loading it leaves a line in the file named by
   $VELA_NET_ID_MARKER, so tests can tell whether it was ever loaded. */
#include <stdint.h>
#include <uchar.h>
#include <stdio.h>
#include <stdlib.h>

#ifndef STUB_IDENTIFIER
#define STUB_IDENTIFIER u"ABC 1&2"
#endif

__attribute__((constructor)) static void stub_loaded(void) {
    const char *marker = getenv("VELA_NET_ID_MARKER");
    if (!marker) return;
    FILE *f = fopen(marker, "a");
    if (!f) return;
    fputs("identity library loaded\n", f);
    fclose(f);
}

#ifndef STUB_NO_EXPORT
__attribute__((visibility("default"))) void GetCIDW(char16_t *buffer, int32_t length) {
    static const char16_t id[] = STUB_IDENTIFIER;
    int32_t i = 0;
    for (; i < length && id[i]; ++i) buffer[i] = id[i];
    if (i < length) buffer[i] = 0;
}
#endif
