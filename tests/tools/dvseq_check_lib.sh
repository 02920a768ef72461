# Shared by the end-to-end checks of dvseq: sourced, not run, by a script called as
#   SCRIPT WINE_BENCH PREFIX BIN_DIR WORK_DIR FFMPEG
# start_check "$@" takes those arguments into
#   bench   scripts/wine-bench.sh        prefix  the Wine prefix of the build
#   bin     the folder of dvseq.exe, dvwrap.exe and the module
#   work    a scratch folder, made empty  ffmpeg  the independent decoder
# and moves into $work; finish ends the check, removing $work when nothing failed.

start_check() {
    bench=$(realpath "$1")
    prefix=$(realpath "$2")
    bin=$(realpath "$3")
    work=$4
    ffmpeg=$(command -v "$5")
    rm -rf "$work"
    mkdir -p "$work"
    work=$(realpath "$work")
    cd "$work"
}

failures=0
# Each case starts with begin_case, and passed tells whether it has failed nothing since.
begin_case() { case_failures=$failures; }
passed() { [ "$failures" -eq "$case_failures" ]; }
fail() {
    echo "FAIL $1: $2"
    failures=$((failures + 1))
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed; the files are in $work"
        exit 1
    fi
    rm -rf "$work"
}

# dvseq ARG... under Wine, with its exit code; its output goes to $work/dvseq.out and
# $work/dvseq.err, with the line ends of the Windows runtime made Unix ones.
dvseq() {
    set +e
    sh "$bench" run "$prefix" "$bin/dvseq.exe" "$@" </dev/null >"$work/dvseq.out" 2>"$work/dvseq.err"
    dvseq_exit=$?
    set -e
    for dvseq_stream in out err; do
        tr -d '\r' <"$work/dvseq.$dvseq_stream" >"$work/dvseq.text" && mv "$work/dvseq.text" "$work/dvseq.$dvseq_stream"
    done
    return "$dvseq_exit"
}

# make_clip NAME SYSTEM SECONDS SOURCE TONE: real DV from ffmpeg's test pictures and a tone,
# as NAME.dv, wrapped by dvwrap into the type-1 DV AVI NAME.avi.
make_clip() {
    case "$2" in
    pal) size=720x576 rate=25 ;;
    ntsc) size=720x480 rate=30000/1001 ;;
    esac
    "$ffmpeg" -v error -nostdin -y -f lavfi -i "$4=size=$size:rate=$rate" \
        -f lavfi -i "sine=frequency=$5:sample_rate=48000" -t "$3" -target "$2-dv" "$work/$1.dv"
    sh "$bench" run "$prefix" "$bin/dvwrap.exe" "$work/$1.dv" "$work/$1.avi" </dev/null
}

# stream_sums FILE OPTION...: one line per frame of FILE as ffmpeg hands it out with the
# output OPTIONs, "STREAM SIZE MD5" (stream 0 the picture, 1 the sound of the frame), video
# frames first, each stream in stream order. Errors of ffmpeg are failures.
stream_sums() {
    sums_of=$1
    shift
    "$ffmpeg" -v error -nostdin -i "$sums_of" -map 0 "$@" -f framemd5 - 2>"$work/ffmpeg.err" |
        awk -F', *' '!/^#/ {print $1, $5, $6}' | sort -s -k1,1
    if [ -s "$work/ffmpeg.err" ]; then
        fail "$(basename "$sums_of")" "ffmpeg reports errors: $(head -3 "$work/ffmpeg.err")"
    fi
}

# frame_sums FILE: the sums of the decoded frames.
frame_sums() { stream_sums "$1" -fps_mode passthrough; }
# packet_sums FILE: the sums of the packets, undecoded (for DV the whole frame, and the sound
# of the frame).
packet_sums() { stream_sums "$1" -c copy; }

# cut_sums SUMS FIRST COUNT: the lines of SUMS for frames FIRST to FIRST + COUNT - 1 of each
# stream; a COUNT of 0 goes to the end.
cut_sums() {
    awk -v first="$2" -v count="$3" \
        '{n = seen[$1]++} n >= first && (count == 0 || n < first + count)' "$1"
}

# video_frames SUMS: the number of video frames in SUMS.
video_frames() {
    awk '$1 == 0' "$1" | wc -l
}
