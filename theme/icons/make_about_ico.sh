#!/usr/bin/env bash
# Rebuilds about.ico from about.svg: 256 (PNG inside), 64, 48, 40, 32, 24, 20 and 16 at
# 32 bits with alpha, 48, 32 and 16 at 256 colours, 32 and 16 at 16 colours.
# Needs Qt 6 (base, svg) development files, ImageMagick and Python 3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

c++ -std=c++17 -fPIC -O1 -o "$work/render_svg" "$here/render_svg.cpp" $(pkg-config --cflags --libs Qt6Svg Qt6Gui)
"$work/render_svg" "$here/about.svg" "$work/about" 256 64 48 40 32 24 20 16

# Palette images cannot hold partial transparency: the edge is flattened on the grey a dialog
# usually has, and only the outside stays clear.
paletted() { # size colours out
    convert "$work/about-$1.png" \( +clone -alpha extract -threshold 50% \) \
        \( -clone 0 -background '#d4d0c8' -alpha remove \) -delete 0 +swap \
        -compose CopyOpacity -composite -dither None -colors "$2" -type PaletteAlpha "$3"
}
paletted 48 255 "$work/p256-48.png"
paletted 32 255 "$work/p256-32.png"
paletted 16 255 "$work/p256-16.png"
paletted 32 15 "$work/p16-32.png"
paletted 16 15 "$work/p16-16.png"

python3 "$here/write_ico.py" "$here/about.ico" \
    256:png:"$work/about-256.png" 64:32:"$work/about-64.png" 48:32:"$work/about-48.png" \
    40:32:"$work/about-40.png" 32:32:"$work/about-32.png" 24:32:"$work/about-24.png" \
    20:32:"$work/about-20.png" 16:32:"$work/about-16.png" \
    48:8:"$work/p256-48.png" 32:8:"$work/p256-32.png" 16:8:"$work/p256-16.png" \
    32:4:"$work/p16-32.png" 16:4:"$work/p16-16.png"
echo "wrote $here/about.ico"
