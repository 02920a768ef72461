#!/bin/sh
# run_benchmarks.sh WINE_BENCH PREFIX ARCH DATA_DIR FFMPEG FRAME_READ_BENCH CLIP_SOURCE_BENCH SCENE_SCAN_BENCH
#                   DVSEQ_EXE
# Runs the benchmarks under Wine with a wineserver of their own for PREFIX (made as an ARCH prefix,
# win32 or win64, for the width of the benchmark programs), ended on the way out,
# and ffmpeg's stream copy of the same clips natively, as the reference the filter is held to.
# The last part is the real job: dvseq joining 10,000 frames into .dv and .avi against ffmpeg
# doing the same, as whole processes, in BENCH_JOB_DIR (by default a folder in /dev/shm, which
# is RAM-backed, when there is one; otherwise in DATA_DIR).
set -eu
wine_bench=$1 prefix=$2 arch=$3 data=$4 ffmpeg=$5 frame_read_bench=$6 clip_source_bench=$7 scene_scan_bench=$8
dvseq_exe=$9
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

# The real job, each tool as a whole process (its start included), best of 3. dvseq flushes its
# output to disk before it gives it its name (the default; --no-flush leaves it in the cache);
# ffmpeg does not flush, so its flushed figure is ffmpeg followed by sync on its output.
echo "== the real job: 10000 frames of 4 clips joined, in $job ($(stat -f -c %T "$job")), whole processes, best of 3"
: >"$job/list.cut"
: >"$job/concat.txt"
for clip in "$data"/throughput*.avi; do
    printf '%s\n' "$clip" >>"$job/list.cut"
    printf "file '%s'\n" "$clip" >>"$job/concat.txt"
done
# best_of COMMAND...: the shortest wall time of three runs, in seconds; the output is removed
# after each run.
best_of() {
    best=""
    for round in 1 2 3; do
        rm -f "$job"/out.*
        start=$(date +%s.%N)
        "$@" </dev/null
        end=$(date +%s.%N)
        seconds=$(echo "$end - $start" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc -l)" = 1 ]; then best=$seconds; fi
    done
    rm -f "$job"/out.*
    echo "$best"
}
dvseq_run() { "$wine_bench" run "$prefix" "$dvseq_exe" -q "$@" -l "$job/list.cut"; }
ffmpeg_run() { "$ffmpeg" -nostdin -loglevel error -f concat -safe 0 -i "$job/concat.txt" -c copy "$@"; }
# ffmpeg_synced OUTPUT ARGUMENT...: ffmpeg, then its output flushed to disk.
ffmpeg_synced() { out=$1; shift; ffmpeg_run "$@" "$out" && sync "$out"; }
# The copy limit of this disk for the job: the same bytes read and written in frame-sized blocks
# by dd, natively, no parsing at all.
copy_run() { for clip in "$data"/throughput*.avi; do dd if="$clip" bs=144000 status=none; done >"$1"; }
copy_synced() { copy_run "$1" && sync "$1"; }
copy_cached=$(best_of copy_run "$job/out.copy")
copy_flushed=$(best_of copy_synced "$job/out.copy")
printf '  %-40s %10s %10s\n' "" "no flush" "flushed"
printf '  %-40s %9.2fs %9.2fs\n' "dd bs=144000 of the clips (copy limit)" "$copy_cached" "$copy_flushed"
for format in dv avi; do
    if [ "$format" = dv ]; then ffmpeg_format="-f dv"; ffmpeg_name="ffmpeg -f concat -c copy -f dv"; else ffmpeg_format=""; ffmpeg_name="ffmpeg -f concat -c copy (.avi)"; fi
    dvseq_cached=$(best_of dvseq_run --no-flush -o "$job/out.$format")
    dvseq_flushed=$(best_of dvseq_run -o "$job/out.$format")
    # shellcheck disable=SC2086
    ffmpeg_cached=$(best_of ffmpeg_run $ffmpeg_format "$job/out.$format")
    # shellcheck disable=SC2086
    ffmpeg_flushed=$(best_of ffmpeg_synced "$job/out.$format" $ffmpeg_format)
    printf '  %-40s %9.2fs %9.2fs\n' "dvseq -o out.$format" "$dvseq_cached" "$dvseq_flushed"
    printf '  %-40s %9.2fs %9.2fs\n' "$ffmpeg_name" "$ffmpeg_cached" "$ffmpeg_flushed"
    printf '  %-40s %10.2f %10.2f\n' "ratio copy limit time / dvseq time" \
        "$(echo "$copy_cached / $dvseq_cached" | bc -l)" "$(echo "$copy_flushed / $dvseq_flushed" | bc -l)"
    printf '  %-40s %10.2f %10.2f\n' "ratio ffmpeg time / dvseq time" \
        "$(echo "$ffmpeg_cached / $dvseq_cached" | bc -l)" "$(echo "$ffmpeg_flushed / $dvseq_flushed" | bc -l)"
done
