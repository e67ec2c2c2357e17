#!/bin/sh
# Regenerates the program's pictures. The results are committed, so building
# needs none of the tools used here (ImageMagick 6 `convert`, python3).
#   background.bmp  bitmap 130, 400 x 300: the main window's background
#   install.bmp     bitmap 129, 188 x 43: the Install button's face; its pure
#                   black pixels are the transparent colour
#   zorbin.ico      icon 128
# Both bitmaps must be 24-bit, uncompressed, bottom-up: BMP3 with TrueColor.
set -eu
cd "$(dirname "$0")"
font=DejaVu-Sans-Bold
title="zorbin kit pack"

# A mown pitch: alternating stripes of green, the centre line and circle, the
# title and a line of credits.
convert -size 400x300 xc:'#0f6a25' \
  -fill '#127a2b' -draw 'rectangle 0,0 49,299' -draw 'rectangle 100,0 149,299' \
  -draw 'rectangle 200,0 249,299' -draw 'rectangle 300,0 349,299' \
  -fill none -stroke '#d8f0d8' -strokewidth 2 \
  -draw 'rectangle 8,8 391,291' -draw 'line 8,150 391,150' -draw 'circle 200,150 200,200' \
  -stroke none -fill '#ffffff' -font "$font" -pointsize 36 -gravity north \
  -annotate +0+34 "$title" \
  -fill '#ffe27a' -pointsize 15 -annotate +0+86 'new kits for FIFA 2005' \
  -fill '#d8f0d8' -pointsize 11 -gravity south -annotate +0+16 'made by the zorbin team' \
  -type TrueColor BMP3:background.bmp

# A gold plate with rounded ends on pure black; "Install" in dark blue. The
# plate and the text avoid pure black so only the corners are transparent.
convert -size 188x43 xc:'#000000' \
  -fill '#f0b424' -stroke '#fff1b0' -strokewidth 2 -draw 'roundrectangle 3,3 184,39 14,14' \
  -stroke none -fill '#10245a' -font "$font" -pointsize 22 -gravity center \
  -annotate +0+0 'Install' \
  -type TrueColor BMP3:install.bmp

python3 make_icon.py zorbin.ico

identify background.bmp install.bmp zorbin.ico
