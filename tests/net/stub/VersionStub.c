/* A stand-in for the archiver's version file. With STUB_VERSION it carries
   the package-metadata note the archiver's build writes. Loading it (which
   must never happen) leaves a line in the file named by
   $VELA_NET_VERSION_MARKER. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#ifdef STUB_VERSION
#define STUB_METADATA "{\"type\":\"deb\",\"name\":\"zeriduv\",\"version\":\"" STUB_VERSION "\"}"
struct package_note {
    uint32_t namesz, descsz, type;
    char name[4];
    char desc[(sizeof(STUB_METADATA) + 3) & ~3u];
};
__attribute__((section(".note.package"), aligned(4), used)) static const struct package_note note = {
    4, sizeof(STUB_METADATA), 0xcafe1a7eu, "FDO", STUB_METADATA};
#endif

__attribute__((constructor)) static void stub_loaded(void) {
    const char *marker = getenv("VELA_NET_VERSION_MARKER");
    if (!marker) return;
    FILE *f = fopen(marker, "a");
    if (!f) return;
    fputs("version file loaded\n", f);
    fclose(f);
}

int zeriduv_version_stub(void) { return 1; }
