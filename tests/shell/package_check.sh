#!/usr/bin/env bash
# Builds the Debian package from the existing build tree (no rebuild of the
# project) and checks its control fields and file list, and that the codec
# library inside is the very file the viewer's digest was made from.
set -euo pipefail
build="$1"
cd "$build"
rm -f vela_*.deb
cpack -G DEB >/dev/null
deb=$(ls vela_*_amd64.deb)
info=$(dpkg-deb --info "$deb")
for field in "Package: vela" "Architecture: amd64" "libqt6widgets6" "libturbojpeg0" "qt6-qpa-plugins" "shared-mime-info"; do
  grep -q "$field" <<<"$info" || { echo "control lacks: $field"; exit 1; }
done
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/velaglance ./usr/bin/velaimage ./usr/lib/vela/libVelaImage.so \
         ./usr/share/applications/velaglance.desktop ./usr/share/mime/packages/velaglance.xml \
         ./usr/share/man/man1/velaimage.1 ./usr/share/icons/hicolor/scalable/apps/velaglance.svg \
         ./usr/share/icons/hicolor/48x48/apps/velaglance.png \
         ./usr/share/icons/hicolor/scalable/mimetypes/velaglance-jpg.svg \
         ./usr/share/icons/hicolor/scalable/mimetypes/velaglance-none.svg; do
  grep -qx -- "$f" <<<"$files" || { echo "package lacks: $f"; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
cmp "$tmp/usr/lib/vela/libVelaImage.so" bin/libVelaImage.so || { echo "library changed on install"; exit 1; }
grep -q '^Exec=velaglance %F$' "$tmp/usr/share/applications/velaglance.desktop" || { echo "bad Exec"; exit 1; }
grep -q '^MimeType=.*image/jpeg;.*image/x-hasselblad-3fr;' "$tmp/usr/share/applications/velaglance.desktop" || { echo "bad MimeType"; exit 1; }
for t in image/webp image/avif image/heif image/heic image/jxl; do
  grep -q "^MimeType=.*;$t;" "$tmp/usr/share/applications/velaglance.desktop" || { echo "MimeType lacks $t"; exit 1; }
done
echo "package ok: $deb"
