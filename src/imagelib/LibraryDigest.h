// The stored digest of the libVelaImage.so that this build produced (see
// CheckLibraryFile). Generated at build time and linked into the velaglance
// program only; tests bind libraries with digests of their own.
#pragma once

extern const char kVelaImageLibraryDigest[];
