#!/bin/sh
# dvseq's pictures end to end, against ffmpeg's own decode of the same frames: --picture at
# --scale 1 (the frames' DC coefficients, 1/8 of the frame) must match ffmpeg's decode of that
# frame scaled to 1/8 by area averaging to within 28 dB PSNR, on test patterns and on
# natural-looking pictures, PAL and NTSC, 4:3 and 16:9, progressive and interlaced blocks; the
# default picture is twice that size in the frame's display aspect; a frame outside the clip and
# a wrong output name are refused without a file; --contact-sheet shows every scene's first
# frame, in order.
#   dvseq_pictures.sh WINE_BENCH PREFIX BIN_DIR WORK_DIR FFMPEG
set -eu

. "$(dirname "$0")/dvseq_check_lib.sh"
start_check "$@"
ffprobe=$(dirname "$ffmpeg")/ffprobe
least_psnr=28

# encode NAME SYSTEM SOURCE [FFMPEG OPTION...]: 3 frames of real DV of the lavfi source.
encode() {
    name=$1 system=$2 source=$3
    shift 3
    case "$system" in
    pal) size=720x576 rate=25 ;;
    ntsc) size=720x480 rate=30000/1001 ;;
    esac
    "$ffmpeg" -v error -nostdin -y -f lavfi -i "$source=size=$size:rate=$rate${source_tail:-}" -frames:v 3 -an \
        -target "$system-dv" "$@" "$name.dv"
}
# psnr A.png B.png PIXEL_FORMAT: ffmpeg's PSNR of the two pictures, both taken to the pixel format
# ("y:... u:... v:... average:...", or "r:... g:... b:... average:..." for RGB).
psnr() {
    "$ffmpeg" -nostdin -i "$1" -i "$2" -lavfi "[0]format=$3[a];[1]format=$3[b];[a][b]psnr" -f null - 2>&1 |
        sed -n 's/.*PSNR \(.*average:[0-9.inf]*\).*/\1/p'
}
# size FILE.png: "WIDTHxHEIGHT".
size() { "$ffprobe" -v error -show_entries stream=width,height -of csv=s=x:p=0 "$1"; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a == "inf" || a + 0 >= b + 0) }'; }

# The 1/8 picture against ffmpeg's decode, frame 2 of each clip (the sources move from frame to
# frame, so a picture of another frame shows). The frame's chroma is compared at its own
# resolution: the DC picture holds one value per chroma block, 4:2:0 for PAL, 4:1:1 for NTSC.
# NAME SYSTEM SOURCE [FFMPEG OPTION...]
while read -r name system source options; do
    begin_case
    source_tail=
    case "$name" in
    *-mix) source_tail=",noise=alls=24:allf=t+u" ;;
    esac
    # shellcheck disable=SC2086
    encode "$name" "$system" "$source" $options
    case "$system" in
    pal) height=72 pixels=yuv420p ;;
    ntsc) height=60 pixels=yuv411p ;;
    esac
    dvseq --picture "$name.dv:2" --scale 1 -o "$name.png" || fail "$name" "exit code $dvseq_exit: $(cat dvseq.err)"
    "$ffmpeg" -v error -nostdin -y -i "$name.dv" -vf "select=eq(n\,2),scale=90:$height:flags=area" -frames:v 1 "$name-ffmpeg.png"
    if passed; then
        [ "$(size "$name.png")" = "90x$height" ] || fail "$name" "the picture is $(size "$name.png"), not 90x$height"
        figures=$(psnr "$name.png" "$name-ffmpeg.png" $pixels)
        average=${figures##*average:}
        at_least "$average" $least_psnr || fail "$name" "PSNR against ffmpeg's decode below $least_psnr dB: $figures"
        passed && echo "ok   picture $name: PSNR $figures dB against ffmpeg's decode"
    fi
done <<'EOF'
pal-testsrc2 pal testsrc2
pal-smptebars pal smptebars
pal-mandelbrot pal mandelbrot
pal-gradient-mix pal gradients
pal-interlaced pal testsrc2 -vf tinterlace=interleave_top -flags +ildct
pal-wide pal mandelbrot -aspect 16:9
ntsc-testsrc2 ntsc testsrc2
ntsc-smptebars ntsc smptebars
ntsc-mandelbrot ntsc mandelbrot
ntsc-gradient-mix ntsc gradients
ntsc-interlaced ntsc testsrc2 -vf tinterlace=interleave_top -flags +ildct
ntsc-wide ntsc mandelbrot -aspect 16:9
EOF

# The default picture: twice the 1/8 picture's height, as wide as the frame's aspect asks, and
# still ffmpeg's frame, smoothed (against ffmpeg's decode at that size, whose detail the DC
# coefficients do not hold: a looser bound).
while read -r name expected; do
    begin_case
    dvseq --picture "$name.dv:2" -o "$name-x2.png" || fail "$name x2" "exit code $dvseq_exit: $(cat dvseq.err)"
    if passed; then
        [ "$(size "$name-x2.png")" = "$expected" ] || fail "$name x2" "the picture is $(size "$name-x2.png"), not $expected"
        "$ffmpeg" -v error -nostdin -y -i "$name.dv" -vf "select=eq(n\,2),scale=$(echo "$expected" | tr x :):flags=area" \
            -frames:v 1 "$name-x2-ffmpeg.png"
        figures=$(psnr "$name-x2.png" "$name-x2-ffmpeg.png" rgb24)
        at_least "${figures##*average:}" 22 || fail "$name x2" "PSNR against ffmpeg's decode at $expected: $figures"
        passed && echo "ok   picture $name at the default scale: $expected, PSNR $figures dB"
    fi
done <<'EOF'
pal-mandelbrot 192x144
pal-wide 256x144
ntsc-mandelbrot 160x120
ntsc-wide 213x120
EOF

# Refusals: no file, and the exit code of a failed run or of a wrong command line.
begin_case
while read -r code output arguments; do
    # shellcheck disable=SC2086
    if dvseq $arguments -o "$output"; then fail refusal "dvseq $arguments -o $output succeeded"; fi
    [ "$dvseq_exit" -eq "$code" ] || fail refusal "dvseq $arguments: exit code $dvseq_exit, not $code: $(cat dvseq.err)"
    [ ! -e "$output" ] || fail refusal "dvseq $arguments left $output"
done <<'EOF'
1 out-of-range.png --picture pal-mandelbrot.dv:3
1 missing.png --picture no-such-clip.dv:0
2 picture.jpg --picture pal-mandelbrot.dv:0
2 range.png --picture pal-mandelbrot.dv:0:2
2 scale.png --picture pal-mandelbrot.dv:0 --scale 9
2 two.png --picture pal-mandelbrot.dv:0 ntsc-mandelbrot.dv
2 sheet.jpg --contact-sheet=sheet.jpg pal-mandelbrot.dv
EOF
ls ./*.partial >/dev/null 2>&1 && fail refusal "partial files left: $(ls ./*.partial)"
passed && echo "ok   refusals: a frame outside the clip, a missing clip, wrong names and values"

# --contact-sheet: scenes that differ by their timecode, each of its own colour; every scene's
# first frame is in the sheet, in order, as --picture draws it.
begin_case
scenes="red 10:00:00:00
green 11:00:00:00
blue 12:00:00:00
yellow 13:00:00:00
white 14:00:00:00
gray 15:00:00:00
purple 16:00:00:00"
echo "$scenes" | while read -r colour timecode; do
    "$ffmpeg" -v error -nostdin -y -f lavfi -i "color=c=$colour:size=720x576:rate=25" -frames:v 4 -an -target pal-dv \
        -timecode "$timecode" "scene-$colour.dv"
done
: >sheet-capture.dv
for colour in $(echo "$scenes" | cut -d' ' -f1); do cat "scene-$colour.dv" >>sheet-capture.dv; done
dvseq --contact-sheet sheet.png sheet-capture.dv || fail sheet "exit code $dvseq_exit: $(cat dvseq.err)"
grep -q "7 scenes of 1 clip" dvseq.out || fail sheet "dvseq says: $(cat dvseq.out)"
# Cells of 192x144 pictures, 6 to a row, 8 pixels apart and from the edges, two lines of labels.
index=0
for colour in $(echo "$scenes" | cut -d' ' -f1); do
    passed || break
    dvseq --picture "sheet-capture.dv:$((index * 4))" -o "first-$index.png" || fail sheet "picture $index: $(cat dvseq.err)"
    x=$((8 + index % 6 * 200)) y=$((8 + index / 6 * 174))
    "$ffmpeg" -v error -nostdin -y -i sheet.png -vf "crop=192:144:$x:$y" "cell-$index.png"
    figures=$(psnr "cell-$index.png" "first-$index.png" rgb24)
    [ "${figures##*average:}" = inf ] || fail sheet "cell $index is not scene $index's first frame ($colour): PSNR $figures"
    index=$((index + 1))
done
passed && echo "ok   contact sheet: the first frame of each of 7 scenes, in order"

finish
