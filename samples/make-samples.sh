#!/usr/bin/env bash
# Draws the sample pictures of this folder with ImageMagick (Debian package
# imagemagick; /usr/bin/convert is called by its full path) and GraphicsMagick. The pictures are
# committed: run this only to remake them. Everything is drawn, nothing random
# without a fixed seed, so the output is the same on every run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
IM=/usr/bin/convert
cd "$here"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A sunset: sky gradient, a sun, two ranges of hills (JPEG, landscape).
$IM -size 800x533 gradient:'#ffb347-#6a2c91' \
    -fill '#fff2b0' -draw 'circle 560,330 560,270' \
    -fill '#3b1f4a' -draw 'polygon 0,533 0,390 120,350 260,400 400,340 560,410 700,360 800,395 800,533' \
    -fill '#1d0f26' -draw 'polygon 0,533 0,450 180,420 330,470 500,430 650,480 800,440 800,533' \
    -quality 90 01-sunset.jpg

# A checkerboard under a half-transparent disc (PNG with alpha: shown over white).
$IM -size 480x480 pattern:checkerboard -scale 600% -crop 480x480+0+0 +repage \
    -auto-level +level-colors '#9ad0ec,#ffffff' \
    \( -size 480x480 xc:none -fill 'rgba(220,40,90,0.6)' -draw 'circle 240,240 240,80' \) \
    -composite -define png:exclude-chunks=date,time 02-checker.png

# A bouncing ball, 12 frames of 80 ms (animated GIF).
frames=()
for i in $(seq 0 11); do
  y=$(awk -v i="$i" 'BEGIN { t = i / 11 * 3.14159265; printf "%d", 130 - 95 * sin(t) }')
  x=$((30 + i * 16))
  frames+=( \( -size 240x160 xc:'#20303f' -fill '#f7c948' -draw "circle $x,$y $((x + 14)),$y" \
             -fill '#4f6d7a' -draw 'rectangle 0,146 240,160' \) )
done
$IM -delay 8 -loop 0 "${frames[@]}" -layers Optimize 03-bounce.gif

# Concentric rings (BMP).
$IM -size 360x360 radial-gradient:white-black -function Sinusoid 7,90 \
    +level-colors '#0b3d91,#ffd166' -colors 256 -type Palette BMP3:04-rings.bmp

# Hexagon tiles in two colours (TIFF).
$IM -size 512x384 pattern:hexagons -scale 200% -crop 512x384+0+0 +repage \
    +level-colors '#2e7d32,#e8f5e9' -compress lzw 05-tiles.tif

# A night sky with a fixed set of stars and a moon (PNG; a Chinese file name).
$IM -seed 7 -size 640x400 xc:'#0a1230' \
    \( -size 640x400 xc:black +noise Random -channel G -threshold 99.0% -separate +channel \
       -morphology Dilate Disk:0.8 \) -compose Screen -composite \
    -fill '#f4f1c9' -draw 'circle 500,110 500,70' -fill '#0a1230' -draw 'circle 520,95 520,60' \
    -define png:exclude-chunks=date,time 06-夜空.png

# A tall picture: vertical stripes of a rainbow (TGA, portrait). Drawn by
# ImageMagick, written by GraphicsMagick: this ImageMagick stores TGA rows
# top-down while its header says bottom-up, which other readers show upside down.
$IM -size 240x360 gradient:'#ff5f6d-#845ec2' \
    \( -size 240x360 pattern:vertical2 -scale 1000%x100% -crop 240x360+0+0 +repage \) \
    -compose Multiply -composite png24:"$tmp/portrait.png"
gm convert "$tmp/portrait.png" 07-portrait.tga

# A wide panorama: layered mountains in blue (JPEG, 4:1).
$IM -size 2400x600 gradient:'#dbe9f4-#7fa7c9' \
    -fill '#5d83a6' -draw 'polygon 0,600 0,380 300,250 620,360 900,220 1250,380 1600,240 2000,360 2400,270 2400,600' \
    -fill '#34597d' -draw 'polygon 0,600 0,470 400,400 800,480 1200,410 1700,490 2100,420 2400,470 2400,600' \
    -quality 88 08-panorama.jpg

ls -l "$here"
