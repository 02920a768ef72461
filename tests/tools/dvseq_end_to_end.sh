#!/bin/sh
# dvseq end to end: the real program under Wine plays cut lists of real DV clips (ffmpeg's
# test pictures with a tone, wrapped by dvwrap), and ffmpeg, as an independent decoder, must
# decode its output to the very frames - picture and sound - of the chosen source ranges, for
# one output and for split parts, for .dv and .avi, for PAL and NTSC. Raw DV output must also be
# the source frames byte for byte, and split raw parts joined the unsplit output. Refused clips
# and wrong command lines must end with their exit code, a reason, and no output file.
#   dvseq_end_to_end.sh WINE_BENCH PREFIX BIN_DIR WORK_DIR FFMPEG
set -eu

. "$(dirname "$0")/dvseq_check_lib.sh"
start_check "$@"

# The clips: two of each system, of different pictures and tones (every frame differs).
make_clip a pal 1.6 testsrc 1000
make_clip "clip b" pal 1.2 testsrc2 440
make_clip c ntsc 0.8 testsrc 1000
make_clip d ntsc 0.7 testsrc2 600
for clip in a "clip b" c d; do
    frame_sums "$clip.avi" >"$clip.sums"
done

# Each list is played as "-l LIST.cut" plus the clip arguments of LIST.args. The ranges it
# asks for, clip by clip, are in LIST.ranges ("first count clip", a count of 0 to the end).
windows_work="Z:$(printf '%s' "$work" | tr '/' '\\')"
printf '%s\r\n' "# three ranges of two clips, with the line ends of a Windows editor" \
    "a.avi 5 10" "" "\"clip b.avi\"      # the whole clip" "$windows_work\\a.avi 30 0" >pal.cut
printf '%s\n' "$work/clip b.avi:3:4" >pal.args
printf '%s\n' "5 10 a" "0 0 clip b" "30 0 a" "3 4 clip b" >pal.ranges

printf '%s\n' "c.avi 3 10" "$work/d.avi" "  c.avi 20   # to the end" >ntsc.cut
printf '%s\n' "d.avi:0:2" >ntsc.args
printf '%s\n' "3 10 c" "0 0 d" "20 0 c" "0 2 d" >ntsc.ranges

for list in pal ntsc; do
    case $list in
    pal) frame_size=144000 ;;
    ntsc) frame_size=120000 ;;
    esac
    : >"$list.unsorted"
    : >"$list.expected.dv"
    while read -r first count clip; do
        cut_sums "$clip.sums" "$first" "$count" >>"$list.unsorted"
        if [ "$count" -eq 0 ]; then
            dd if="$clip.dv" bs="$frame_size" skip="$first" 2>/dev/null >>"$list.expected.dv"
        else
            dd if="$clip.dv" bs="$frame_size" skip="$first" count="$count" 2>/dev/null >>"$list.expected.dv"
        fi
    done <"$list.ranges"
    sort -s -k1,1 "$list.unsorted" >"$list.expected"
done

# name list output split-MiB (0: one file)
while read -r name list output split; do
    case $list in
    pal) frame_size=144000 ;;
    ntsc) frame_size=120000 ;;
    esac
    extension=${output##*.}
    frames=$(video_frames "$list.expected")
    set -- -o "$name/$output" -l "$list.cut"
    [ "$split" -eq 0 ] || set -- "$@" --split-mb "$split"
    while read -r clip_argument; do set -- "$@" "$clip_argument"; done <"$list.args"
    mkdir "$name"
    begin_case
    if ! dvseq "$@"; then
        fail "$name" "dvseq failed: $(cat "$work/dvseq.err")"
        continue
    fi
    if [ "$split" -eq 0 ]; then
        files="$name/$output"
    else
        files=$(ls "$name"/*-[0-9][0-9][0-9]."$extension")
    fi
    if [ "$(ls "$name")" != "$(for f in $files; do basename "$f"; done)" ]; then
        fail "$name" "dvseq left other files than its output: $(ls "$name" | tr '\n' ' ')"
    fi

    : >"$name.sums"
    for file in $files; do frame_sums "$file" >>"$name.sums"; done
    sort -s -k1,1 "$name.sums" >"$name.decoded"
    if ! cmp -s "$list.expected" "$name.decoded"; then
        fail "$name" "ffmpeg decodes $(video_frames "$name.decoded") frames that differ from the $frames frames of the $list ranges"
        continue
    fi
    if [ "$extension" = dv ] && ! cat $files | cmp -s "$list.expected.dv" -; then
        fail "$name" "the raw DV output is not the source frames byte for byte"
    fi
    if [ "$split" -ne 0 ]; then
        # Every part but the last is full: the next frame would take it past the size.
        per_part=$((split * 1048576 / frame_size))
        parts=$(((frames + per_part - 1) / per_part))
        counts=$(for file in $files; do frame_sums "$file" >"$work/part.sums"; video_frames "$work/part.sums"; done | tr '\n' ' ')
        expected_counts=$(awk -v n="$frames" -v p="$per_part" 'BEGIN {for (; n > p; n -= p) printf "%d ", p; printf "%d ", n}')
        if [ "$counts" != "$expected_counts" ]; then
            fail "$name" "parts of $counts frames, expected $parts parts of $expected_counts frames"
        fi
    fi
    if ! grep -q "^wrote $frames frames ($((frames * frame_size)) bytes) of 4 clips to " "$work/dvseq.out"; then
        fail "$name" "no summary of $frames frames of 4 clips: $(tail -1 "$work/dvseq.out")"
    fi
    if ! grep -q "^dvseq: 100% ($frames of $frames frames)\$" "$work/dvseq.err"; then
        fail "$name" "no plain progress lines up to 100% on a non-terminal: $(tail -2 "$work/dvseq.err")"
    fi
    if [ "$(grep -c '^clip [1-4]/4 done: ' "$work/dvseq.out")" -ne 4 ]; then
        fail "$name" "not one line per finished clip: $(cat "$work/dvseq.out")"
    fi
    passed && echo "ok   $name: $frames frames in $(echo $files | wc -w) file(s) decode to the $list ranges"
done <<EOF
pal_avi pal out.avi 0
pal_dv pal out.dv 0
pal_split_avi pal out.avi 2
pal_split_dv pal out.dv 2
ntsc_avi ntsc out.avi 0
ntsc_dv ntsc out.dv 0
ntsc_split_avi ntsc out.avi 2
EOF

# --split-mb N: each part is a whole file of at most N MiB, headers and index counted, and
# holds as many frames as fit. 25 MiB leaves less room beside 182 PAL frames than an AVI's
# headers and index take, so counting the frames alone would give parts over the size.
make_clip long pal 7.6 testsrc 1000
packet_sums long.avi >long.sums
for extension in avi dv; do
    begin_case
    mkdir "sized_$extension"
    dvseq -q --split-mb 25 -o "sized_$extension/part.$extension" long.avi ||
        fail "split_mb_$extension" "exit code $dvseq_exit: $(cat "$work/dvseq.err")"
    for part in "sized_$extension"/part-*; do
        size=$(stat -c %s "$part")
        [ "$size" -le 26214400 ] || fail "split_mb_$extension" "$part is $size bytes, over 25 MiB"
    done
    first=$(stat -c %s "sized_$extension/part-001.$extension")
    [ $((first + 144000 + 8 + 16 + 8)) -gt 26214400 ] ||
        fail "split_mb_$extension" "part 1 is $first bytes: another frame would have fitted"
    for part in "sized_$extension"/part-*; do packet_sums "$part"; done | sort -s -k1,1 | cmp -s - long.sums ||
        fail "split_mb_$extension" "the parts do not hold the clip's frames"
    passed && echo "ok   split_mb_$extension: $(ls "sized_$extension" | wc -l) parts of at most 25 MiB each, whole files"
done

# The kinds of DV file mixed in one list: the type-1 a.avi, the type-2 copy ffmpeg makes of it
# (its video chunks are the same frames byte for byte) and the raw DV a.dv under a .dif name;
# the .dif output is raw DV, so it must be the asked frames of a.dv byte for byte.
"$ffmpeg" -v error -nostdin -y -i a.avi -c copy -f avi a_type2.avi
cp a.dv a_raw.dif
printf '%s\n' "a.avi 2 3" "a_type2.avi 10 4" "a_raw.dif 20 5" "a_type2.avi 38" >kinds.cut
mkdir kinds
begin_case
if dvseq -o kinds/out.dif -l kinds.cut; then
    for range in "2 3" "10 4" "20 5" "38 2"; do
        set -- $range
        dd if=a.dv bs=144000 skip="$1" count="$2" 2>/dev/null
    done >kinds.expected
    if ! cmp -s kinds.expected kinds/out.dif; then
        fail kinds "the .dif output of a type-1, a type-2 and a raw clip is not their frames byte for byte"
    fi
else
    fail kinds "dvseq failed: $(cat "$work/dvseq.err")"
fi
passed && echo "ok   kinds: type-1, type-2 and raw DV clips in one list give their very frames"

# Refused input, and a clip that ends before its frames do. An earlier file of the output's
# name stays as it was; nothing else is left.
printf 'not a video\n' >text.avi
"$ffmpeg" -v error -nostdin -y -f lavfi -i testsrc=size=320x240:rate=25 -t 0.2 -c:v mjpeg mjpeg.avi
printf '%s\n' "a.avi 0 5" "c.avi" >mixed.cut
head -c 3000000 a.avi >short.avi  # its headers promise 40 frames, it holds 20
# PAL made without sound: its frames' audio packs are blank, and their header and VAUX packs
# alone say that they are PAL.
"$ffmpeg" -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -an -t 0.2 -target pal-dv silent.dv
# name|output|reason|arguments
while IFS='|' read -r name output reason arguments; do
    mkdir "$name"
    printf 'earlier output\n' >"$name/$output"
    begin_case
    # shellcheck disable=SC2086
    dvseq -o "$name/$output" $arguments || true
    if [ "$dvseq_exit" -ne 1 ]; then
        fail "$name" "exit code $dvseq_exit instead of 1"
    fi
    if ! grep -q "$reason" "$work/dvseq.err"; then
        fail "$name" "no '$reason' among: $(cat "$work/dvseq.err")"
    fi
    if [ "$(ls "$name")" != "$output" ] || [ "$(cat "$name/$output")" != "earlier output" ]; then
        fail "$name" "files were written: $(ls -l "$name" | tr '\n' ' ')"
    fi
    passed && echo "ok   $name: refused with '$reason'"
done <<EOF
missing|out.avi|none.avi: not found|a.avi none.avi
not_dv|out.avi|text.avi: not a DV file|text.avi
not_dv_avi|out.avi|mjpeg.avi: an AVI file without a DV stream|mjpeg.avi
outside|out.dv|a.avi: frames 35 to 44 lie outside the clip, whose frames are 0 to 39|a.avi:35:10
first_outside|out.avi|a.avi: frames from 40 on lie outside|a.avi:40
other_system|out.avi|mixed.cut:2: .*c.avi: another DV system (525/60 NTSC) than the first clip's (625/50 PAL)|-l mixed.cut
cut_short|out.avi|short.avi) is cut short: its file holds 20 of the 40 frames .*; --salvage writes the whole ones|a.avi:0:5 short.avi
split|out.avi|another DV system (625/50 PAL) than the first clip's (525/60 NTSC)|--split-mb 2 d.avi a.avi
silent_other_system|out.avi|silent.dv: another DV system (625/50 PAL) than the first clip's (525/60 NTSC)|c.avi silent.dv
EOF

# The silent PAL clip joins a PAL one, frame for frame.
begin_case
dd if=a.dv bs=144000 count=3 2>/dev/null >silent-join.expected
cat silent.dv >>silent-join.expected
if ! dvseq -q -o silent-join.dv a.avi:0:3 silent.dv; then
    fail silent_join "exit code $dvseq_exit: $(cat "$work/dvseq.err")"
elif ! cmp -s silent-join.dv silent-join.expected; then
    fail silent_join "the output is not the frames of a.avi and silent.dv"
fi
passed && echo "ok   silent_join: a silent PAL clip after a PAL one"

# An output that is one of the run's own inputs, however it is named: refused before anything
# is written, and the input stays as it was. Each case runs in a folder of its own holding the
# clip in.avi (20 frames of a.avi), and whatever its setup makes there.
# name|what the refusal names|setup|arguments
while IFS='|' read -r name named setup arguments; do
    mkdir "same_$name"
    dd if=a.dv bs=144000 count=20 2>/dev/null >"same_$name/in.dv"
    sh "$bench" run "$prefix" "$bin/dvwrap.exe" "$work/same_$name/in.dv" "$work/same_$name/in.avi" </dev/null
    (cd "same_$name" && eval "$setup")
    md5sum "same_$name"/* | sort >"same_$name.before"
    begin_case
    cd "same_$name"
    eval "dvseq $arguments" || true
    cd "$work"
    [ "$dvseq_exit" -eq 1 ] || fail "same_$name" "exit code $dvseq_exit instead of 1: $(cat "$work/dvseq.err")"
    grep -q "error: the output .* is $named" "$work/dvseq.err" ||
        fail "same_$name" "no word that the output is $named: $(cat "$work/dvseq.err")"
    md5sum "same_$name"/* | sort | cmp -s - "same_$name.before" ||
        fail "same_$name" "files were written or removed: $(ls "same_$name" | tr '\n' ' ')"
    passed && echo "ok   same_$name: an output that is $named is refused"
done <<EOF
as_written|the clip of argument 1|:|-o in.avi in.avi:0:10
windows_path|the clip of argument 1|:|-o '$windows_work\\same_windows_path\\in.avi' in.avi:0:10
other_case|the clip of argument 1|:|-o IN.AVI in.avi:0:10
long_prefix|the clip of argument 1|:|-o '\\\\?\\$windows_work\\same_long_prefix\\in.avi' in.avi:0:10
hard_link|the clip of argument 1|ln in.avi link.avi|-o link.avi in.avi:0:10
split_part|the clip of argument 2|cp in.avi out-002.avi|--split-clips -o out.avi in.avi out-002.avi
named_part|the clip of argument 1|cp in.avi out-in.avi|--split-clips --name-by-clip -o out.avi out-in.avi in.avi
partial|the clip of argument 1|cp in.avi out.avi.partial|-o out.avi out.avi.partial
cut_list|the cut list list.dv|echo in.avi 0 5 >list.dv|-o list.dv -l list.dv
scene_list|the cut list list.dvcut|echo in.avi 0 5 >list.dvcut|--scenes -o list.dvcut -l list.dvcut
merge_cut_list|the cut list list.dvcut|echo in.avi 0 20 >list.dvcut|--merge -o list.dvcut -l list.dvcut in.dv
merge_hard_link|the clip of argument 1|ln in.avi link.dvcut|--merge -o link.dvcut in.avi in.dv
captions|the cut list list.srt|echo in.avi 0 5 >list.srt|-o out.dv --captions list.srt -l list.srt
captions_part|the clip of argument 1|cp in.avi out-002.srt|--split-clips -o out.dv --captions out.srt out-002.srt in.avi
merge_rebuilt|the clip of argument 1|cp in.dv out.dv.rebuilt.partial|--merge -o out.dv out.dv.rebuilt.partial in.avi
EOF

# Command lines: exit code, where the text goes, what it says.
# name|exit code|stream|text|arguments
while IFS='|' read -r name code stream text arguments; do
    # shellcheck disable=SC2086
    dvseq $arguments || true
    if [ "$dvseq_exit" -ne "$code" ] || ! grep -q -- "$text" "$work/dvseq.$stream"; then
        fail "$name" "exit code $dvseq_exit (expected $code), std$stream: $(cat "$work/dvseq.$stream")"
        continue
    fi
    echo "ok   $name: exit code $code, '$text'"
done <<EOF
help|0|out|^Usage: dvseq |--help
version|0|out|^dvseq [0-9]|--version
nothing|2|err|^Try 'dvseq --help' for more information|
unknown_option|2|err|unrecognized option '--frobnicate'|--frobnicate -o x.avi a.avi
missing_value|2|err|option '-o' requires an argument|a.avi -o
no_clips|2|err|no clips|-o x.avi
format|2|err|cannot tell the output format of 'x.mov'|-o x.mov a.avi
EOF

finish
