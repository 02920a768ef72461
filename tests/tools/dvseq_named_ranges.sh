#!/bin/sh
# dvseq given ranges by timecode and by time, as tape logs name them, end to end on real DV whose
# frames carry a timecode (ffmpeg's DV writer counts it on from -timecode): each range must
# give exactly the frames of the same range by frame numbers, on the command line and in a cut
# list, with the output's first frame carrying the in point (read by ffprobe); a path holding
# '@' or ':' stays usable by doubling it; a timecode that no frame or two frames carry is
# refused by name and nothing is written.
#   dvseq_named_ranges.sh WINE_BENCH PREFIX BIN_DIR WORK_DIR FFMPEG
set -eu

. "$(dirname "$0")/dvseq_check_lib.sh"
start_check "$@"
ffprobe=$(dirname "$ffmpeg")/ffprobe
show() { tr '\\' '/' <"$1"; }

# 2 s (50 frames) of PAL from 10:00:05:00, and 1 s (30 frames) of NTSC from the drop-frame
# timecode 01:02:59;28, as type-1 AVI and raw DV.
"$ffmpeg" -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 \
    -t 2 -target pal-dv -timecode 10:00:05:00 tape.dv
"$ffmpeg" -v error -nostdin -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 \
    -t 1 -target ntsc-dv -timecode '01:02:59;28' ntsc.dv
sh "$bench" run "$prefix" "$bin/dvwrap.exe" "$work/tape.dv" "$work/tape.avi" </dev/null
cp tape.dv 'take@2:b.dv'
cat tape.dv tape.dv >retaped.dv

first_timecode() {
    "$ffprobe" -v error -show_entries stream_tags=timecode:format_tags=timecode -of default=nw=1:nk=1 "$1" | head -1
}

# NAMED FRAMES: the clip range NAMED gives the same bytes as the clip range FRAMES.
same_as() {
    begin_case
    rm -f named.dv frames.dv
    dvseq -q -o named.dv "$1" || fail "$1" "exit code $dvseq_exit: $(show dvseq.err)"
    dvseq -q -o frames.dv "$2" || fail "$2" "exit code $dvseq_exit: $(show dvseq.err)"
    cmp -s named.dv frames.dv || fail "$1" "differs from $2 ($(stat -c %s named.dv) and $(stat -c %s frames.dv) bytes)"
    passed && echo "ok   $1 = $2"
}
same_as 'tape.avi@10:00:05:10-10:00:06:09' 'tape.avi:10:25'
same_as 'tape.dv@10:00:06:00' 'tape.dv:25'
same_as 'tape.avi@10:00:05:10+1s' 'tape.avi:10:25'
same_as 'tape.dv@0.4s+0.6s' 'tape.dv:10:15'
same_as 'tape.avi@0:00:01.5-0:00:01.9' 'tape.avi:38:10'
same_as 'ntsc.dv@01:02:59;29-01:03:00;05' 'ntsc.dv:1:5'
same_as 'ntsc.dv@0.5s' 'ntsc.dv:15'
same_as 'take@@2::b.dv@10:00:05:10-10:00:06:09' 'tape.dv:10:25'

# The output starts at the in point (ffmpeg's DV writer keeps the frames' own subcode on -c copy
# reads, and ffprobe reports the first frame's timecode).
begin_case
dvseq -q -o cut.dv 'tape.avi@10:00:05:10-10:00:06:09' || fail timecode "exit code $dvseq_exit: $(show dvseq.err)"
tc=$(first_timecode cut.dv)
[ "$tc" = 10:00:05:10 ] || fail timecode "the output starts at timecode '$tc', not 10:00:05:10"
passed && echo "ok   the output's first frame carries the in point ($tc)"

# A cut list takes the same ranges after a path.
begin_case
printf '%s\n' '# by timecode and by time' 'tape.avi @10:00:05:10-10:00:05:14' '"take@2:b.dv" @1s+0.2s' \
    'tape.dv 3 2' >named.dvcut
dvseq -q -o list.dv -l named.dvcut || fail list "exit code $dvseq_exit: $(show dvseq.err)"
dvseq -q -o frames.dv tape.avi:10:5 tape.dv:25:5 tape.dv:3:2 || fail list "exit code $dvseq_exit: $(show dvseq.err)"
cmp -s list.dv frames.dv || fail list "the list's output differs from the same frames by number"
passed && echo "ok   a cut list's named ranges give the frames of their numbers"

# Scene lists for editors: the CSV's in and out timecodes name each scene again, frame for frame,
# and the EDL cuts each scene from its source timecode onto one timeline from 01:00:00:00.
begin_case
"$ffmpeg" -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 \
    -t 0.4 -target pal-dv -timecode 11:00:00:00 second.dv
cat tape.dv second.dv >capture.dv
dvseq -q --scenes -o scenes.csv capture.dv || fail csv "exit code $dvseq_exit: $(show dvseq.err)"
dvseq -q --scenes --format=edl -o scenes.list capture.dv || fail edl "exit code $dvseq_exit: $(show dvseq.err)"
dvseq -q --scenes -o scenes.dvcut capture.dv || fail csv "exit code $dvseq_exit: $(show dvseq.err)"
tr -d '\r' <scenes.csv | awk -F, 'NR > 1 { print "capture.dv@" $6 "-" $7 }' >csv.ranges
[ "$(wc -l <csv.ranges)" -eq 2 ] || fail csv "$(wc -l <csv.ranges) scenes in the CSV, not 2: $(show scenes.csv)"
# shellcheck disable=SC2046
dvseq -q -o by-timecode.dv $(cat csv.ranges) || fail csv "exit code $dvseq_exit: $(show dvseq.err)"
dvseq -q -o by-list.dv -l scenes.dvcut || fail csv "exit code $dvseq_exit: $(show dvseq.err)"
cmp -s by-timecode.dv by-list.dv || fail csv "the CSV's timecodes give other frames than the cut list"
cmp -s by-list.dv capture.dv || fail csv "the scenes joined are not the capture"
for line in 'FCM: NON-DROP FRAME' '001  AX       AA/V  C        10:00:05:00 10:00:07:00 01:00:00:00 01:00:02:00' \
    '002  AX       AA/V  C        11:00:00:00 11:00:00:10 01:00:02:00 01:00:02:10'; do
    grep -qxF -- "$line" scenes.list || fail edl "no line '$line' in: $(show scenes.list)"
done
passed && echo "ok   --scenes as CSV and EDL: the CSV's timecodes name the scenes again, the EDL cuts them"

# Refusals name the timecode and why, and write nothing: a range the clip does not hold fails
# the run (exit 1), one that is no range is a wrong command line (exit 2).
refused() {
    begin_case
    rm -f refused.dv
    dvseq -o refused.dv "$2" || true
    [ "$dvseq_exit" -eq "$1" ] || fail "$2" "exit code $dvseq_exit, not $1"
    grep -qF -- "$3" dvseq.err || fail "$2" "no '$3' in: $(show dvseq.err)"
    [ ! -e refused.dv ] || fail "$2" "wrote refused.dv"
    passed && echo "ok   $2 is refused: $3"
}
refused 1 'retaped.dv@10:00:05:10-10:00:05:20' 'the timecode 10:00:05:10 stands twice'
refused 1 'tape.dv@11:00:00:00' 'runs from 10:00:05:00 to 10:00:06:24'
refused 1 'tape.dv@10:00:06:00-10:00:05:00' 'comes before the in point'
refused 2 'tape.dv@10:00:05:00-10s' 'name both ends alike'
refused 2 'tape.dv@12.5' 'is no time'
# A file that cannot be read for its timecodes is refused in admission's words, not by a code.
printf 'no frames here\n' >notes.txt
refused 1 'notes.txt@10:00:05:00' 'notes.txt: not a DV file: neither an AVI file nor DV frames'

finish
