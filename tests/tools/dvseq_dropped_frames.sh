#!/bin/sh
# Frames a writer dropped: ffmpeg, copying DV frames into a type-2 AVI beside MP3 sound, writes an
# empty '00dc' chunk where the sound runs ahead of the pictures, and counts it in the stream
# header. dvseq writes every frame the header counts, a dropped one as the frame before it again
# (ffmpeg's own packets say which frame that is), for the whole clip and for a range that starts
# on the dropped frame; --info and --json name the dropped frames.
#   dvseq_dropped_frames.sh WINE_BENCH PREFIX BIN_DIR WORK_DIR FFMPEG
set -eu

. "$(dirname "$0")/dvseq_check_lib.sh"
start_check "$@"

"$ffmpeg" -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 \
    -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 1 -target pal-dv a.dv
"$ffmpeg" -v error -nostdin -y -i a.dv -c:v copy -c:a libmp3lame mp3.avi

# The frames as ffmpeg reads the file's video packets, an empty packet standing for the frame
# before it: one MD5 a line, and the numbers of the empty packets.
"$ffmpeg" -v error -nostdin -i mp3.avi -map 0:v -c copy -f framemd5 - |
    awk -F', *' '!/^#/ { if ($5 == 0) { print last; print n > "dropped.txt" } else { last = $6; print $6 }; n++ }' \
    >expected.md5
frames=$(wc -l <expected.md5)
dropped=$(grep -c . dropped.txt || true)
begin_case
[ "$dropped" -ge 1 ] || fail "fixture" "ffmpeg wrote no empty video chunk this time"
[ "$frames" -eq 26 ] || fail "fixture" "$frames frames, expected 26"

# frame_md5s FILE: the MD5 of every 144,000-byte frame of a raw DV file, one a line.
frame_md5s() {
    rm -rf pieces && mkdir pieces
    split -b 144000 -a 4 -d "$1" pieces/f
    for piece in pieces/f*; do md5sum <"$piece" | cut -d' ' -f1; done
    rm -rf pieces
}

first_dropped=$(head -1 dropped.txt)
for range in "mp3.avi" "mp3.avi:$first_dropped:3" "mp3.avi:$((first_dropped - 1)):2"; do
    begin_case
    if ! dvseq -q -o out.dv "$range"; then
        fail "$range" "dvseq failed: $(cat dvseq.err)"
        continue
    fi
    first=$(echo "$range" | cut -s -d: -f2)
    count=$(echo "$range" | cut -s -d: -f3)
    awk -v first="${first:-0}" -v count="${count:-0}" \
        'NR > first && (count == 0 || NR <= first + count)' expected.md5 >want.md5
    frame_md5s out.dv >got.md5
    cmp -s want.md5 got.md5 || fail "$range" "the frames written are not ffmpeg's with the dropped ones repeated"
done

begin_case
dvseq -q -o out.avi mp3.avi || fail "avi output" "dvseq failed: $(cat dvseq.err)"
written=$("$ffmpeg" -v error -nostdin -i out.avi -map 0:v -c copy -f framemd5 - | grep -vc '^#' || true)
[ "$written" -eq "$frames" ] || fail "avi output" "$written frames written, expected $frames"

begin_case
if dvseq --info mp3.avi; then
    grep -q "^ *frames: *0 to 25 (26 frames" dvseq.out || fail "--info" "does not count 26 frames: $(cat dvseq.out)"
    grep -q "^ *dropped: *$dropped frames\{0,1\}, $first_dropped" dvseq.out ||
        fail "--info" "does not name the dropped frame $first_dropped: $(cat dvseq.out)"
else
    fail "--info" "dvseq failed: $(cat dvseq.err)"
fi
if dvseq --info --json mp3.avi; then
    tr -d ' \n' <dvseq.out >flat.json
    grep -q "\"dropped\":\[\[$first_dropped,$dropped\]\]" flat.json ||
        fail "--json" "no dropped run at $first_dropped: $(cat dvseq.out)"
    grep -q '"whole_frames":26' flat.json || fail "--json" "does not read 26 whole frames"
else
    fail "--json" "dvseq failed: $(cat dvseq.err)"
fi

finish
