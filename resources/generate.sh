#!/bin/sh
# Draws the tool's own pictures with ImageMagick. The output is committed;
# run this again only to change a picture:  sh resources/generate.sh
set -e
cd "$(dirname "$0")"
C=/usr/bin/convert
PNG="-define png:exclude-chunks=date,time"

# Application icon: a green leaf-coloured disc with a white tick. Its scalable
# form for the icon theme, data/io.github.qinghe.checkin.svg, draws the same
# disc and tick on the same 48 x 48 grid; change both together.
$C -size 48x48 xc:none -fill '#2E9E5B' -draw 'circle 24,24 24,2' \
   -stroke white -strokewidth 5 -fill none -draw 'polyline 13,25 21,33 35,16' $PNG PNG32:app.png

# Status pictures, 24 x 24.
$C -size 24x24 xc:none -fill '#1E7BD8' -draw 'polygon 3,12 13,3 13,8 21,8 21,16 13,16 13,21' $PNG PNG32:L.png
$C -size 24x24 xc:none -fill '#1E7BD8' -draw 'polygon 21,12 11,3 11,8 3,8 3,16 11,16 11,21' $PNG PNG32:R.png
$C -size 24x24 xc:none -stroke '#D62828' -strokewidth 4 -draw 'line 5,5 19,19' -draw 'line 19,5 5,19' $PNG PNG32:ERROR.png
$C -size 24x24 xc:none -stroke '#2E9E2E' -strokewidth 4 -fill none -draw 'polyline 4,13 10,19 20,5' $PNG PNG32:RI.png

# Nine mood faces, 64 x 64: a disc, two eyes and a mouth that differ.
face() { # name colour eyes-draw mouth-draw
    $C -size 64x64 xc:none -fill "$2" -stroke '#8A6A10' -strokewidth 2 -draw 'circle 32,32 32,4' \
       -fill '#3A2A10' -stroke none -draw "$3" \
       -fill none -stroke '#3A2A10' -strokewidth 3 -draw "$4" $PNG "PNG32:mood$1.png"
}
EYES='circle 22,26 22,30 circle 42,26 42,30'
face 1 '#FFD54A' "$EYES" 'arc 18,30 46,50 20,160'
face 2 '#9CC8F0' "$EYES" 'arc 20,40 44,56 200,340'
face 3 '#C8B8E8' "$EYES" 'line 22,46 42,44'
face 4 '#D8D8D0' 'rectangle 16,25 28,28 rectangle 36,25 48,28' 'line 22,45 42,45'
face 5 '#F06048' 'polygon 16,20 28,28 16,28 polygon 48,20 36,28 48,28' 'arc 20,42 44,58 200,340'
face 6 '#FFD54A' "$EYES" 'arc 20,36 44,50 20,160 circle 50,16 50,20'
face 7 '#FFB040' 'circle 22,26 22,31 circle 42,26 42,31' 'line 20,44 44,44 line 44,44 40,38'
face 8 '#F8E0A0' 'line 16,27 28,27 line 36,27 48,27' 'arc 26,40 38,50 0,360'
face 9 '#A8B890' 'line 17,22 27,30 line 27,22 17,30 line 37,22 47,30 line 47,22 37,30' 'arc 20,42 44,58 200,340'

# About picture: 100 x 100, four frames of 0.25 s, looping without end.
frame() { $C -size 100x100 xc:'#F0F6FF' -fill '#2E9E5B' -draw "circle $1,50 $1,30" "frame$2.png"; }
frame 25 1; frame 42 2; frame 58 3; frame 75 4
$C -delay 25 -loop 0 frame1.png frame2.png frame3.png frame4.png about.gif
rm -f frame1.png frame2.png frame3.png frame4.png
