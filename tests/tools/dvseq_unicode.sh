#!/bin/sh
# dvseq and dvwrap with names outside the ANSI code page, end to end: clips named with é and 日本
# in a folder named 日本, given on the command line (relative and as Unix paths) and in cut lists
# in UTF-8 with and without a byte order mark and in the ANSI code page, written to outputs
# named 出力, split or not, and in a folder deeper than MAX_PATH; --scenes lists and --info. The programs run through their
# Linux launchers in the C locale, whose ASCII would lose every such character on its way to Wine.
# ffmpeg must decode each output to the frames of the chosen ranges, raw DV output must be the
# source frames byte for byte, and the messages must name the files in UTF-8.
#   dvseq_unicode.sh WINE_BENCH PREFIX BIN_DIR WORK_DIR FFMPEG
set -eu

. "$(dirname "$0")/dvseq_check_lib.sh"
start_check "$@"
export WINEPREFIX="$prefix"
LC_ALL=C
export LC_ALL

# launcher PROGRAM ARG...: bin/PROGRAM, the Linux launcher, with its exit code; its output goes to
# $work/dvseq.out and $work/dvseq.err with the line ends of the Windows runtime made Unix ones.
launcher() {
    launched=$1
    shift
    set +e
    "$bin/$launched" "$@" </dev/null >"$work/dvseq.out" 2>"$work/dvseq.err"
    launcher_exit=$?
    set -e
    for launcher_stream in out err; do
        tr -d '\r' <"$work/dvseq.$launcher_stream" >"$work/dvseq.text" && mv "$work/dvseq.text" "$work/dvseq.$launcher_stream"
    done
    return "$launcher_exit"
}

# The clips: real PAL DV from ffmpeg, wrapped by dvwrap under names of their own.
mkdir 日本
"$ffmpeg" -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 \
    -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 1.2 -target pal-dv "café.dv"
"$ffmpeg" -v error -nostdin -y -f lavfi -i testsrc2=size=720x576:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.8 -target pal-dv "日本/日本 clip.dv"
for clip in "café" "日本/日本 clip"; do
    if ! launcher dvwrap "$clip.dv" "$clip.avi" || [ ! -s "$clip.avi" ]; then
        fail "dvwrap" "cannot wrap $clip.dv: $(cat "$work/dvseq.err")"
        finish
    fi
    frame_sums "$clip.avi" >"$clip.sums"
done
echo "ok   dvwrap: wraps and writes files named with é and 日本"

# The ranges every case asks for: 5 to 14 of café, then the whole 日本 clip, then 3 to 6 of it.
printf '%s\n' "5 10 café" "0 0 日本/日本 clip" "3 4 日本/日本 clip" >ranges
: >expected.unsorted
: >expected.dv
while read -r first count clip; do
    cut_sums "$clip.sums" "$first" "$count" >>expected.unsorted
    if [ "$count" -eq 0 ]; then
        dd if="$clip.dv" bs=144000 skip="$first" 2>/dev/null >>expected.dv
    else
        dd if="$clip.dv" bs=144000 skip="$first" count="$count" 2>/dev/null >>expected.dv
    fi
done <<EOF
5 10 café
0 0 日本/日本 clip
3 4 日本/日本 clip
EOF
sort -s -k1,1 expected.unsorted >expected
frames=$(video_frames expected)

# The cut lists, relative to the list's own folder (the top of $work): UTF-8 without a byte order
# mark and with one (and a Windows editor's line ends), and the ANSI code page (Windows-1252,
# where é is the one byte 0xE9).
printf '%s\n' "café.avi 5 10" "\"日本/日本 clip.avi\"" "\"日本\\日本 clip.avi\" 3 4" >"リスト.cut"
{
    printf '\357\273\277'
    printf '%s\r\n' "# 日本" "café.avi 5 10" "\"日本/日本 clip.avi\" 0 0" "\"$work/日本/日本 clip.avi\" 3 4"
} >bom.cut
printf 'caf\351.avi 5 10\n' >ansi-only.cut
printf '%s\n' "\"日本/日本 clip.avi\"" "\"日本/日本 clip.avi\" 3 4" >rest.cut

# A folder whose path passes MAX_PATH.
deep=$work
while [ ${#deep} -lt 300 ]; do deep="$deep/日本-folder-of-a-long-name-for-a-deep-path"; done
mkdir -p "$deep"

# name|outputs (a glob), relative to $work|arguments, | between them
while IFS='|' read -r name outputs arguments; do
    begin_case
    old_ifs=$IFS
    IFS='	'
    # shellcheck disable=SC2086
    set -- $arguments
    IFS=$old_ifs
    if ! launcher dvseq "$@"; then
        fail "$name" "dvseq failed: $(cat "$work/dvseq.err")"
        continue
    fi
    # shellcheck disable=SC2086
    files=$(ls -d $outputs 2>/dev/null | sort)
    if [ -z "$files" ]; then
        fail "$name" "no output $outputs: $(ls -R | tr '\n' ' ')"
        continue
    fi
    if ls -d "$work"/*.partial "$deep"/*.partial >/dev/null 2>&1; then
        fail "$name" "a .partial file was left"
    fi
    : >"$name.sums"
    printf '%s\n' "$files" | while read -r file; do frame_sums "$file" >>"$name.sums"; done
    sort -s -k1,1 "$name.sums" >"$name.decoded"
    if ! cmp -s expected "$name.decoded"; then
        fail "$name" "ffmpeg decodes $(video_frames "$name.decoded") frames that differ from the $frames frames of the ranges"
    fi
    case $outputs in
    *.dv)
        if ! printf '%s\n' "$files" | while read -r file; do cat "$file"; done | cmp -s expected.dv -; then
            fail "$name" "the raw DV output is not the source frames byte for byte"
        fi
        ;;
    esac
    # The names in the messages are UTF-8, whole.
    first_file=$(printf '%s\n' "$files" | head -1)
    if ! grep -q "^wrote $frames frames .* to .*$(basename "$first_file")" "$work/dvseq.out"; then
        fail "$name" "the summary does not name $(basename "$first_file"): $(tail -1 "$work/dvseq.out")"
    fi
    if ! grep -q '^clip 1/3 done: .*\\café\.avi (10 frames)$' "$work/dvseq.out" ||
        ! grep -q '^clip 3/3 done: .*\\日本\\日本 clip\.avi (4 frames)$' "$work/dvseq.out"; then
        fail "$name" "the clips are not named in UTF-8: $(cat "$work/dvseq.out")"
    fi
    passed && echo "ok   $name: $frames frames in $(printf '%s\n' "$files" | wc -l) file(s) named as asked"
    rm -f $files 2>/dev/null || true
done <<EOF
arguments_avi|出力.avi|-o	出力.avi	café.avi:5:10	日本/日本 clip.avi	$work/日本/日本 clip.avi:3:4
arguments_dv|出力.dv|-o	$work/出力.dv	$work/café.avi:5:10	日本\\日本 clip.avi:0:0	日本/日本 clip.avi:3:4
utf8_list|出力.dv|--output=出力.dv	-l	リスト.cut
utf8_bom_list|出力.avi|-o	出力.avi	--list	bom.cut
ansi_list|出力.dv|-o	出力.dv	-l	ansi-only.cut	-l	rest.cut
split|出力-[0-9][0-9][0-9].dv|--split-mb	2	-o	出力.dv	-l	リスト.cut
deep_output|$deep/出力.dv|-o	$deep/出力.dv	-l	bom.cut
EOF

# --scenes writes its cut list in UTF-8, naming the clips whole, and the list plays back to the
# very frames of the clips; --info names a clip in UTF-8.
begin_case
if ! launcher dvseq --scenes -o シーン.cut café.avi "日本/日本 clip.avi"; then
    fail "scenes" "dvseq --scenes failed: $(cat "$work/dvseq.err")"
elif ! grep -q '^"Z:.*\\日本\\日本 clip\.avi" ' シーン.cut || ! launcher dvseq -o 出力.dv -l シーン.cut; then
    fail "scenes" "the scene list does not play: $(cat シーン.cut "$work/dvseq.err")"
elif ! cat café.dv "日本/日本 clip.dv" | cmp -s - 出力.dv; then
    fail "scenes" "the scene list plays other frames than those of its clips"
fi
rm -f 出力.dv
if ! launcher dvseq --info "日本/日本 clip.avi" || ! grep -q '^Z:.*\\日本\\日本 clip\.avi$' "$work/dvseq.out"; then
    fail "info" "exit code $launcher_exit, stdout: $(cat "$work/dvseq.out") stderr: $(cat "$work/dvseq.err")"
fi
passed && echo "ok   scenes: a UTF-8 scene list of the clips plays back to their frames; --info names them whole"

# A refused clip and a wrong output are named in UTF-8 too, and leave nothing.
begin_case
launcher dvseq -o 出力.avi café.avi "日本/見つからない.avi" || true
if [ "$launcher_exit" -ne 1 ] || ! grep -q "argument 2: .*\\\\日本\\\\見つからない\.avi: not found" "$work/dvseq.err"; then
    fail "missing" "exit code $launcher_exit, stderr: $(cat "$work/dvseq.err")"
fi
if ls 出力* >/dev/null 2>&1; then fail "missing" "files were written: $(ls 出力*)"; fi
passed && echo "ok   missing: refused by its UTF-8 name"
begin_case
launcher dvseq -o 出力.mov café.avi || true
if [ "$launcher_exit" -ne 2 ] || ! grep -q "cannot tell the output format of '出力\.mov'" "$work/dvseq.err"; then
    fail "format" "exit code $launcher_exit, stderr: $(cat "$work/dvseq.err")"
fi
passed && echo "ok   format: the output named in UTF-8"

# More clips than the platform's command line holds (32,767 characters): Windows would not start
# the program at all; the launcher says so and points to a cut list.
begin_case
set --
clip_count=0
while [ "$clip_count" -lt 1500 ]; do set -- "$@" "日本/日本 clip.avi:$clip_count:1"; clip_count=$((clip_count + 1)); done
launcher dvseq -o 出力.dv "$@" || true
if [ "$launcher_exit" -ne 2 ] || ! grep -q "more than the 32767 that Windows takes.*give it with -l" "$work/dvseq.err"; then
    fail "long_command_line" "exit code $launcher_exit, stderr: $(cat "$work/dvseq.err")"
fi
if ls 出力* >/dev/null 2>&1; then fail "long_command_line" "files were written: $(ls 出力*)"; fi
passed && echo "ok   long command line: refused by the launcher, pointing to -l"

# On a terminal Wine gives the program a console, whose own code page (437 here) would make
# mojibake of UTF-8 bytes: the names must come through the console's wide output.
begin_case
if command -v script >/dev/null 2>&1; then
    set +e
    # A wide terminal, so that no line is wrapped.
    script -qec "stty cols 1000; '$bin/dvseq' -o 出力.avi café.avi:0:5" /dev/null </dev/null >console.raw 2>&1
    console_exit=$?
    set -e
    # Without the terminal's control sequences and carriage returns.
    sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g; s/\x1b\][^\x07]*\x07//g' console.raw | tr -d '\r' >console.text
    # The progress bar shares its line with what follows it.
    if [ "$console_exit" -ne 0 ] || ! grep -q 'clip 1/1 done: .*\\café\.avi (5 frames)$' console.text ||
        ! grep -q 'wrote 5 frames .* to .*\\出力\.avi in ' console.text; then
        fail "console" "exit code $console_exit, the console shows: $(cat console.text)"
    fi
    passed && echo "ok   console: names shown whole on a terminal"
    rm -f 出力.avi
else
    echo "skip console: no 'script' to give dvseq a terminal"
fi

finish
