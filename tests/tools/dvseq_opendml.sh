#!/bin/sh
# dvseq past 1 GiB: an .avi output that outgrows one RIFF takes the OpenDML layout (a super
# index in the stream list, AVIX continuations), ffmpeg reads every one of its frames back, and
# the filter itself plays it again, frames of the continuation and across the RIFF boundary
# included. The output is about 1.1 GB, written once and removed when the check passes.
#   dvseq_opendml.sh WINE_BENCH PREFIX BIN_DIR WORK_DIR FFMPEG
set -eu

. "$(dirname "$0")/dvseq_check_lib.sh"
start_check "$@"

# The output and the files made from it take about 1.2 GB: on a disk without room for them the
# check is skipped (exit code 77, which CTest reports as skipped), not failed.
needed_kib=$((1400 * 1024))
free_kib=$(df -Pk . | awk 'NR == 2 {print $4}')
if [ "$free_kib" -lt "$needed_kib" ]; then
    echo "skipped: $((free_kib / 1024)) MiB free in $work, the check needs $((needed_kib / 1024)) MiB"
    cd / && rm -rf "$work"
    exit 77
fi

frame_size=144000
clip_frames=100
repeats=76  # 7600 frames: the first RIFF of 1 GiB holds 7456 of them
frames=$((clip_frames * repeats))

make_clip clip pal 4 testsrc 1000
i=0
while [ $i -lt $repeats ]; do
    echo clip.avi
    i=$((i + 1))
done >long.cut

# bytes_at FILE OFFSET COUNT: COUNT bytes of FILE from OFFSET, as text.
bytes_at() {
    od -An -c -j "$2" -N "$3" "$1" | tr -d ' \n'
}

u32_at() {
    od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' '
}

begin_case
if ! dvseq -q -o long.avi -l long.cut; then
    fail long "dvseq failed: $(cat dvseq.err)"
    finish
fi

first_riff=$(u32_at long.avi 4)
second=$((8 + first_riff))
if [ "$(bytes_at long.avi 204 4)" != indx ] || [ "$(bytes_at long.avi "$second" 4)" != RIFF ] ||
    [ "$(bytes_at long.avi $((second + 8)) 4)" != AVIX ] || [ "$first_riff" -gt 1073741824 ]; then
    fail layout "not an OpenDML file: super index '$(bytes_at long.avi 204 4)', a first RIFF of $first_riff bytes, then '$(bytes_at long.avi "$second" 12)'"
fi

packet_sums clip.avi >clip.sums
awk -v n="$repeats" '{line[NR] = $0} END {for (s = 0; s <= 1; s++) for (r = 0; r < n; r++) for (i = 1; i <= NR; i++) if (line[i] ~ "^" s " ") print line[i]}' \
    clip.sums >long.expected
packet_sums long.avi >long.sums
if ! cmp -s long.expected long.sums; then
    fail ffmpeg "ffmpeg reads $(video_frames long.sums) frames that are not the $frames frames of the cut list"
fi
rm -f long.sums long.expected

# The filter plays the output again. name first count: the frames from first on, in clip.dv
# at first modulo the clip's length (the ranges are within two rounds of the clip).
while read -r name first count; do
    dvseq -q -o "$name.dv" "long.avi:$first:$count" || fail "$name" "dvseq does not play long.avi: $(cat dvseq.err)"
    offset=$((first % clip_frames))
    {
        dd if=clip.dv bs=$frame_size skip=$offset count=$count 2>/dev/null
        rest=$((count - (clip_frames - offset)))
        [ $rest -le 0 ] || dd if=clip.dv bs=$frame_size count=$rest 2>/dev/null
    } >"$name.expected"
    if ! cmp -s "$name.expected" "$name.dv"; then
        fail "$name" "frames $first to $((first + count - 1)) of long.avi, played by the filter, are not those of the clip"
    fi
done <<EOF
across_riffs 7400 150
last_frames 7590 10
EOF

passed && echo "ok   long.avi: $frames frames in an OpenDML file of $(wc -c <long.avi) bytes, read by ffmpeg and by the filter"
finish
