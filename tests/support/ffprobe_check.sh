#!/bin/sh
# Shows that an independent decoder reads the fixture writer's real-DV files: each case is
# written by write_fixture under Wine, then ffprobe must see a type-1 DV AVI (ffmpeg splits an
# 'iavs' stream into DV video and PCM audio) and ffmpeg must decode every video frame to the
# very picture of the data file's frame it was cut from.
#   ffprobe_check.sh WINE_BENCH PREFIX WRITE_FIXTURE_EXE WORK_DIR FFMPEG FFPROBE
# DVTEST_DATA (the directory of pal.dv and ntsc.dv) comes from the environment.
set -eu

bench=$1
prefix=$2
tool=$3
work=$4
ffmpeg=$5
ffprobe=$6
: "${DVTEST_DATA:?DVTEST_DATA must name the directory of pal.dv and ntsc.dv}"

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

failures=0
fail() {
    echo "FAIL $1: $2"
    failures=$((failures + 1))
}

# The md5 of each decoded video frame, one a line, in order.
frame_hashes() {
    "$ffmpeg" -v error -nostdin -i "$1" -map 0:v -f framemd5 - 2>"$work/decode.err" | grep -v '^#' | awk -F', *' '{print $NF}'
}

for system in pal ntsc; do
    frame_hashes "$DVTEST_DATA/$system.dv" >"$work/$system.reference"
    if [ ! -s "$work/$system.reference" ]; then
        echo "FAIL: ffmpeg decodes no frame of $DVTEST_DATA/$system.dv"
        exit 1
    fi
done

# name system frames frames-per-RIFF junk-every
while read -r name system frames per_riff junk_every; do
    file="$work/$name.avi"
    windows_file="Z:$(printf '%s' "$file" | tr '/' '\\')"
    if ! sh "$bench" run "$prefix" "$tool" "$system" "$frames" "$windows_file" "$per_riff" "$junk_every" </dev/null; then
        fail "$name" "write_fixture failed"
        continue
    fi

    streams=$("$ffprobe" -v error -show_entries format=format_name:stream=codec_type,codec_name \
        -of compact=p=0:nk=1 "$file" 2>&1 | sort | tr '\n' ' ')
    case "$streams" in
    *"avi"*"dvvideo|video"* | *"dvvideo|video"*"avi"*) ;;
    *) fail "$name" "ffprobe does not see DV video in an AVI file: $streams" ;;
    esac
    case "$streams" in
    *"pcm_s16le|audio"*) ;;
    *) fail "$name" "ffprobe does not split the stream into DV video and its audio (not read as 'iavs'): $streams" ;;
    esac

    frame_hashes "$file" >"$work/$name.decoded"
    if [ -s "$work/decode.err" ]; then
        fail "$name" "ffmpeg reports decoding errors: $(head -3 "$work/decode.err")"
    fi
    reference_count=$(wc -l <"$work/$system.reference")
    awk -v n="$frames" -v m="$reference_count" '{ref[NR - 1] = $0} END {for (i = 0; i < n; i++) print ref[i % m]}' \
        "$work/$system.reference" >"$work/$name.expected"
    if ! cmp -s "$work/$name.expected" "$work/$name.decoded"; then
        fail "$name" "decoded $(wc -l <"$work/$name.decoded") frames, expected the $frames frames of $system.dv cycled"
        continue
    fi
    echo "ok   $name: $frames $system frames decoded, $streams"
done <<EOF
pal_plain pal 10 0 0
ntsc_plain ntsc 11 0 0
pal_junk pal 23 0 3
ntsc_junk ntsc 13 0 1
pal_opendml pal 25 8 4
ntsc_opendml ntsc 12 5 0
EOF

if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
rm -rf "$work"
