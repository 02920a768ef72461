#!/bin/sh
# --split-scenes as capture tools write scene files: named by each scene's recording date and
# time (--name-by-date), unique when two scenes share a second, and cut further by size with
# --split-mb; the files, joined, are exactly the input, each reads whole in ffprobe, and no part
# passes the size.
#   dvseq_scene_names.sh WINE_BENCH PREFIX BIN_DIR WORK_DIR FFMPEG
set -eu

. "$(dirname "$0")/dvseq_check_lib.sh"
start_check "$@"
ffprobe=$(dirname "$ffmpeg")/ffprobe
show() { tr '\\' '/' <"$1"; }

# scene NAME TIMECODE CREATION_TIME SECONDS: real PAL DV of one recording.
scene() {
    "$ffmpeg" -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 \
        -t "$4" -target pal-dv -timecode "$2" -metadata creation_time="$3" "$1.dv"
}
# Scenes 2 and 3 start in the same second of the recorder's clock (a new timecode breaks them).
scene a 10:00:00:00 2004-07-15T14:30:00Z 0.4
scene b 10:10:00:00 2004-07-15T14:35:00Z 0.4
scene c 10:20:00:00 2004-07-15T14:35:00Z 1.2
cat a.dv b.dv c.dv >tape.dv
sh "$bench" run "$prefix" "$bin/dvwrap.exe" "$work/tape.dv" "$work/tape.avi" </dev/null

begin_case
dvseq -q --split-scenes --name-by-date -o out.avi tape.avi || fail names "exit code $dvseq_exit: $(show dvseq.err)"
for name in out-2004.07.15_14-30-00.avi out-2004.07.15_14-35-00.avi out-2004.07.15_14-35-00-2.avi; do
    [ -s "$name" ] || fail names "no $name among: $(ls)"
done
[ "$(ls out-*.avi | wc -l)" -eq 3 ] || fail names "other outputs than the three scenes: $(ls out-*)"
passed && echo "ok   --name-by-date names the scene files by their recording date and time"

# A 1.2 s scene (30 frames, 4.3 MB) in parts of 2 MiB: 14 frames a part at the most.
begin_case
dvseq -q --split-scenes --split-mb 2 -o cut.dv tape.dv || fail split "exit code $dvseq_exit: $(show dvseq.err)"
parts=$(ls cut-*.dv | wc -l)
[ "$parts" -eq 5 ] || fail split "$parts parts, not 5 (a, b, and c in three): $(ls cut-*)"
cat cut-*.dv >joined.dv
cmp -s joined.dv tape.dv || fail split "the parts joined are not the input"
for part in cut-*.dv; do
    [ "$(stat -c %s "$part")" -le 2097152 ] || fail split "$part is $(stat -c %s "$part") bytes, over 2 MiB"
done
passed && echo "ok   --split-scenes --split-mb cuts a long scene into parts within the size; joined, the input"

begin_case
dvseq -q --split-scenes --split-mb 2 --name-by-date -o both.avi tape.avi || fail both "exit code $dvseq_exit: $(show dvseq.err)"
for name in both-2004.07.15_14-35-00-2.avi both-2004.07.15_14-35-00-3.avi both-2004.07.15_14-35-00-4.avi; do
    [ -s "$name" ] || fail both "no $name among: $(ls both-*)"
done
total=0
for part in both-*.avi; do
    frames=$("$ffprobe" -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
        -of default=nw=1:nk=1 "$part")
    total=$((total + frames))
    [ "$(stat -c %s "$part")" -le 2097152 ] || fail both "$part is $(stat -c %s "$part") bytes, over 2 MiB"
done
[ "$total" -eq 50 ] || fail both "ffprobe reads $total frames in the parts, not 50"
passed && echo "ok   the pieces of a scene take its date with -2, -3, ...; ffprobe reads every frame"

finish
