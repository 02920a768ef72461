#!/bin/sh
# run_benchmarks.sh WINE_BENCH PREFIX ARCH DATA_DIR FFMPEG FRAME_READ_BENCH CLIP_SOURCE_BENCH SCENE_SCAN_BENCH
#                   DVSEQ_EXE COPY_FLOOR_EXE DESKTOP_SESSION_EXE
# Runs the benchmarks under Wine with a wineserver of their own for PREFIX (made as an ARCH prefix,
# win32 or win64, for the width of the benchmark programs), ended on the way out,
# and ffmpeg's stream copy of the same clips natively, as the reference the filter is held to.
# The last part is the real job: dvseq joining 10,000 frames into .dv and .avi against ffmpeg
# doing the same, as whole processes, in BENCH_JOB_DIR (by default a folder in /dev/shm, which
# is RAM-backed, when there is one; otherwise in DATA_DIR), best of BENCH_JOB_ROUNDS rounds
# (default 5).
set -eu
wine_bench=$1 prefix=$2 arch=$3 data=$4 ffmpeg=$5 frame_read_bench=$6 clip_source_bench=$7 scene_scan_bench=$8
dvseq_exe=$9 copy_floor_exe=${10} desktop_session_exe=${11}
mkdir -p "$data"
data=$(realpath "$data")
windows_data="Z:$(printf '%s' "$data" | tr / '\\')"
if [ -z "${BENCH_JOB_DIR:-}" ]; then
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then BENCH_JOB_DIR=/dev/shm/dvclip-bench.$$; else BENCH_JOB_DIR=$data/job; fi
fi
job=$BENCH_JOB_DIR
mkdir -p "$job"
job=$(realpath "$job")

"$wine_bench" start "$prefix" "$arch"
trap '"$wine_bench" stop "$prefix"; rm -rf "$job"' EXIT INT TERM

echo "== frame_read_bench"
"$wine_bench" run "$prefix" "$frame_read_bench" 2000 5
echo "== scene_scan_bench"
"$wine_bench" run "$prefix" "$scene_scan_bench" "$windows_data" | tr -d '\r'
echo "== clip_source_bench"
"$wine_bench" run "$prefix" "$clip_source_bench" "$windows_data" | tr -d '\r' | tee "$data/report.txt"
filter_fps=$(sed -n 's/^THROUGHPUT_FILTER_FPS //p' "$data/report.txt")
filter_free_list_fps=$(sed -n 's/^THROUGHPUT_FILTER_FREE_LIST_FPS //p' "$data/report.txt")

echo "== ffmpeg -c copy -f null over the same clips (native), best of 3"
best=""
for round in 1 2 3; do
    start=$(date +%s.%N)
    for clip in "$data"/throughput*.avi; do
        "$ffmpeg" -nostdin -loglevel error -i "$clip" -c copy -f null - </dev/null
    done
    end=$(date +%s.%N)
    seconds=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc -l)" = 1 ]; then best=$seconds; fi
done
frames=$(ls "$data"/throughput*.avi | wc -l)
frames=$((frames * 2500))
ffmpeg_fps=$(echo "$frames / $best" | bc -l)
printf '  ffmpeg stream copy        %9.0f frames/s\n' "$ffmpeg_fps"
printf '  ratio filter -> Null Renderer / ffmpeg  %9.2f\n' "$(echo "$filter_fps / $ffmpeg_fps" | bc -l)"
printf '  ratio filter -> sink, free list / ffmpeg %9.2f\n' "$(echo "$filter_free_list_fps / $ffmpeg_fps" | bc -l)"

# The real job, each tool as a whole process (its start included). Each round runs every command
# once, one after the other, so that a slow minute of this host falls on all of them alike; each
# command's figure is its best round. dvseq flushes its output to disk before it gives it its name
# (the default; --no-flush leaves it in the cache); ffmpeg does not flush, so its flushed figure is
# ffmpeg followed by sync on its output, and likewise for the two copies.
rounds=${BENCH_JOB_ROUNDS:-5}
echo "== the real job: 10000 frames of 4 clips joined, in $job ($(stat -f -c %T "$job")), whole processes, best of $rounds rounds"
windows_job="Z:$(printf '%s' "$job" | tr / '\\')"
: >"$job/list.cut"
: >"$job/concat.txt"
set --
for clip in "$data"/throughput*.avi; do
    printf '%s\n' "$clip" >>"$job/list.cut"
    printf "file '%s'\n" "$clip" >>"$job/concat.txt"
    set -- "$@" "$windows_data\\$(basename "$clip")"
done
first_clip=$(head -n 1 "$job/list.cut")
printf '%s 0 1\n' "$first_clip" >"$job/one.cut"
# seconds_of COMMAND...: the wall time of one run, in seconds; the outputs are removed first.
seconds_of() {
    rm -f "$job"/out.*
    start=$(date +%s.%N)
    "$@" </dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
# keep_best NAME COMMAND...: one run of COMMAND; best_NAME keeps the shortest so far.
keep_best() {
    name=$1
    shift
    seconds=$(seconds_of "$@")
    eval "previous=\${best_$name:-}"
    if [ -z "$previous" ] || [ "$(echo "$seconds < $previous" | bc -l)" = 1 ]; then eval "best_$name=\$seconds"; fi
}
dvseq_run() { "$wine_bench" run "$prefix" "$dvseq_exe" -q "$@"; }
ffmpeg_run() { "$ffmpeg" -nostdin -loglevel error -f concat -safe 0 -i "$job/concat.txt" -c copy "$@"; }
# ffmpeg_synced OUTPUT ARGUMENT...: ffmpeg, then its output flushed to disk.
ffmpeg_synced() { out=$1; shift; ffmpeg_run "$@" "$out" && sync "$out"; }
# The copy limit of this disk for the job: the same bytes read and written in frame-sized blocks
# by dd, natively, no parsing at all.
copy_run() { for clip in "$data"/throughput*.avi; do dd if="$clip" bs=144000 status=none; done >"$1"; }
copy_synced() { copy_run "$1" && sync "$1"; }
# The same copy as a Windows program under Wine: the floor for any tool that runs here.
floor_run() { "$wine_bench" run "$prefix" "$copy_floor_exe" "$windows_job\\out.floor" "$@"; }
floor_synced() { floor_run "$@" && sync "$job/out.floor"; }
# The desktop's start, which a Windows session does not have: a one-frame job when no program
# has used the desktop for two seconds, so that Wine has ended it and dvseq starts it again.
for round in 1 2 3; do
    sleep 2
    keep_best dvseq_cold_desktop dvseq_run --no-flush -l "$job/one.cut" -o "$job/out.dv"
done
# From here on the desktop is held, as in a Windows session: otherwise a program that uses it
# would pay its start or not by whether the command before it did too.
"$wine_bench" run "$prefix" "$desktop_session_exe" </dev/null >/dev/null 2>&1 &
# The warm-up round: the clips into the cache, the prefix's services started.
copy_run "$job/out.copy"
floor_run "$@"
dvseq_run --no-flush -l "$job/one.cut" -o "$job/out.dv"
rm -f "$job"/out.*
for round in $(seq "$rounds"); do
    keep_best dd_cached copy_run "$job/out.copy"
    keep_best dd_flushed copy_synced "$job/out.copy"
    keep_best floor_cached floor_run "$@"
    keep_best floor_flushed floor_synced "$@"
    keep_best dvseq_start dvseq_run --no-flush -l "$job/one.cut" -o "$job/out.dv"
    for format in dv avi; do
        if [ "$format" = dv ]; then ffmpeg_format="-f dv"; else ffmpeg_format=""; fi
        keep_best "dvseq_${format}_cached" dvseq_run --no-flush -l "$job/list.cut" -o "$job/out.$format"
        keep_best "dvseq_${format}_flushed" dvseq_run -l "$job/list.cut" -o "$job/out.$format"
        # shellcheck disable=SC2086
        keep_best "ffmpeg_${format}_cached" ffmpeg_run $ffmpeg_format "$job/out.$format"
        # shellcheck disable=SC2086
        keep_best "ffmpeg_${format}_flushed" ffmpeg_synced "$job/out.$format" $ffmpeg_format
    done
done
rm -f "$job"/out.*

# Long lists: 20,000 one-frame ranges of one file of 10,000 frames (each frame twice), in the
# file's order and out of it, joined into .dv by dvseq as a user runs it, against the same 20,000
# frames as two clips of the whole file: the difference over the 19,998 further clips is what
# each clip costs.
short_clips="$data/short_clips_source.avi"
: >"$job/ranges.cut"
: >"$job/shuffled.cut"
for pass in 1 2; do
    awk -v f="$short_clips" 'BEGIN { for (i = 0; i < 10000; ++i) printf "%s %d 1\n", f, i }' >>"$job/ranges.cut"
    # 7919 is prime to 10,000: every frame once, no two neighbours in a row.
    awk -v f="$short_clips" 'BEGIN { for (i = 0; i < 10000; ++i) printf "%s %d 1\n", f, (i * 7919) % 10000 }' \
        >>"$job/shuffled.cut"
done
printf '%s\n%s\n' "$short_clips" "$short_clips" >"$job/two.cut"
for round in $(seq "$rounds"); do
    for list in two ranges shuffled; do keep_best "list_$list" dvseq_run -l "$job/$list.cut" -o "$job/out.dv"; done
done
rm -f "$job"/out.*

row() { printf '  %-44s %9.2fs %9.2fs\n' "$1" "$2" "$3"; }
ratio_row() { printf '  %-44s %10.2f %10.2f\n' "$1" "$(echo "$2" | bc -l)" "$(echo "$3" | bc -l)"; }
printf '  %-44s %10s %10s\n' "" "no flush" "flushed"
row "dd bs=144000 of the clips (copy limit)" "$best_dd_cached" "$best_dd_flushed"
row "copy_floor, the same copy under Wine" "$best_floor_cached" "$best_floor_flushed"
printf '  %-44s %9.2fs\n' "dvseq of one frame (its start and end)" "$best_dvseq_start"
printf '  %-44s %9.2fs\n' "the same, starting Wine's desktop" "$best_dvseq_cold_desktop"
for format in dv avi; do
    if [ "$format" = dv ]; then ffmpeg_name="ffmpeg -f concat -c copy -f dv"; else ffmpeg_name="ffmpeg -f concat -c copy (.avi)"; fi
    eval "dvseq_cached=\$best_dvseq_${format}_cached dvseq_flushed=\$best_dvseq_${format}_flushed"
    eval "ffmpeg_cached=\$best_ffmpeg_${format}_cached ffmpeg_flushed=\$best_ffmpeg_${format}_flushed"
    row "dvseq -o out.$format" "$dvseq_cached" "$dvseq_flushed"
    row "$ffmpeg_name" "$ffmpeg_cached" "$ffmpeg_flushed"
    ratio_row "ratio ffmpeg time / dvseq time" "$ffmpeg_cached / $dvseq_cached" "$ffmpeg_flushed / $dvseq_flushed"
    ratio_row "ratio copy_floor time / dvseq time" "$best_floor_cached / $dvseq_cached" \
        "$best_floor_flushed / $dvseq_flushed"
    # No program that runs here and writes these bytes can be faster than copy_floor, so this is
    # the most the first ratio could be in this run.
    ratio_row "ceiling: ffmpeg time / copy_floor time" "$ffmpeg_cached / $best_floor_cached" \
        "$ffmpeg_flushed / $best_floor_flushed"
done
echo "== long lists: 20,000 frames of one file joined into .dv by dvseq, best of $rounds rounds"
printf '  %-52s %8.2fs\n' "two clips of its 10,000 frames" "$best_list_two"
for list in ranges shuffled; do
    if [ "$list" = ranges ]; then name="20,000 one-frame ranges in the file's order"; else name="20,000 one-frame ranges out of order"; fi
    eval "seconds=\$best_list_$list"
    met=$(echo "$seconds <= 5" | bc -l)
    [ "$met" = 1 ] && verdict=met || verdict=MISSED
    printf '  %-52s %8.2fs   target <= 5 s: %s\n' "$name" "$seconds" "$verdict"
    printf '  %-52s %8.3f ms\n' "  each further clip" "$(echo "($seconds - $best_list_two) * 1000 / 19998" | bc -l)"
done
