#!/bin/sh
# run_benchmarks.sh WINE_BENCH PREFIX ARCH DATA_DIR FFMPEG FRAME_READ_BENCH CLIP_SOURCE_BENCH SCENE_SCAN_BENCH
#                   DVSEQ_EXE COPY_FLOOR_EXE DESKTOP_SESSION_EXE RESULTS_MD
# Runs the benchmarks under Wine with a wineserver of their own for PREFIX (made as an ARCH prefix,
# win32 or win64, for the width of the benchmark programs), ended on the way out,
# and ffmpeg's stream copy of the same clips natively, as the reference the filter is held to.
# The last part is the real job: dvseq joining 10,000 frames into .dv and .avi against ffmpeg
# doing the same, against dd and against copy_floor (one thread, and two threads overlapped), as
# whole processes, on the build's disk (BENCH_DISK_DIR, by default a folder of DATA_DIR) and in
# tmpfs (BENCH_TMPFS_DIR, by default a folder in /dev/shm when there is one), in BENCH_JOB_ROUNDS
# interleaved rounds (default 7); each figure is the median of its rounds, with their spread.
# What the run prints is also written to RESULTS_MD, with the date, the machine and its load, once
# the run has ended well: that file holds the latest run, and nothing of the runs before it.
set -eu
results=${12}
if [ -z "${BENCH_REPORT:-}" ]; then
    BENCH_REPORT=$(mktemp)
    export BENCH_REPORT
    status_file=$(mktemp)
    started=$(date -u '+%Y-%m-%d %H:%M UTC')
    load_before=$(cut -d' ' -f1-3 /proc/loadavg)
    {
        status=0
        sh "$0" "$@" || status=$?
        echo "$status" >"$status_file"
    } 2>&1 | tee "$BENCH_REPORT"
    status=$(cat "$status_file")
    [ -n "$status" ] || status=1
    if [ "$status" = 0 ]; then
        {
            echo "# The latest run of make bench"
            echo
            echo "Written by \`make bench\` (bench/run_benchmarks.sh) at the end of its run; each run replaces it."
            echo
            echo "- started: $started, ended: $(date -u '+%Y-%m-%d %H:%M UTC')"
            echo "- machine: $(nproc) cores ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)), $(free -g | awk '/^Mem:/ { print $2 }') GB of memory, Linux $(uname -r)"
            echo "- load average (1, 5, 15 minutes): $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after"
            echo "- $(wine --version 2>/dev/null), $("$5" -version 2>/dev/null | head -n 1 | cut -d' ' -f1-3), the $3 prefix"
            echo
            echo '```'
            tr -d '\r' <"$BENCH_REPORT"
            echo '```'
        } >"$results"
        echo "== written to $results"
    fi
    rm -f "$BENCH_REPORT" "$status_file"
    exit "$status"
fi
wine_bench=$1 prefix=$2 arch=$3 data=$4 ffmpeg=$5 frame_read_bench=$6 clip_source_bench=$7 scene_scan_bench=$8
dvseq_exe=$9 copy_floor_exe=${10} desktop_session_exe=${11}
mkdir -p "$data"
data=$(realpath "$data")
windows_data="Z:$(printf '%s' "$data" | tr / '\\')"
disk_job=${BENCH_DISK_DIR:-$data/job}
tmpfs_job=${BENCH_TMPFS_DIR:-}
if [ -z "$tmpfs_job" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then tmpfs_job=/dev/shm/dvclip-bench.$$; fi
mkdir -p "$disk_job"
disk_job=$(realpath "$disk_job")
locations="disk"
if [ -n "$tmpfs_job" ]; then
    mkdir -p "$tmpfs_job"
    tmpfs_job=$(realpath "$tmpfs_job")
    locations="disk tmpfs"
fi
times=$(mktemp -d)

"$wine_bench" start "$prefix" "$arch"
trap '"$wine_bench" stop "$prefix"; rm -f "$disk_job"/out.* "$disk_job"/*.cut "$disk_job"/concat.txt; [ -z "$tmpfs_job" ] || rm -rf "$tmpfs_job"; rm -rf "$times"' EXIT INT TERM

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
# once in each place, one after the other, so that a slow minute of this host falls on all of
# them alike; each command's figure is the median of its rounds, shown with the fastest and the
# slowest. Every output is removed before its command runs, so that each tool creates its file
# new. dvseq flushes its output to disk before it gives it its name (the default; --no-flush
# leaves it in the cache); ffmpeg does not flush, so its flushed figure is ffmpeg followed by sync
# on its output, and likewise for the copies.
rounds=${BENCH_JOB_ROUNDS:-7}
echo "== the real job: 10000 frames of 4 clips joined, whole processes, median of $rounds interleaved rounds (fastest-slowest)"
echo "   disk: $disk_job ($(stat -f -c %T "$disk_job")); tmpfs: ${tmpfs_job:-none}; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
set --
for clip in "$data"/throughput*.avi; do set -- "$@" "$windows_data\\$(basename "$clip")"; done
for place in $locations; do
    if [ "$place" = disk ]; then job=$disk_job; else job=$tmpfs_job; fi
    : >"$job/list.cut"
    : >"$job/concat.txt"
    for clip in "$data"/throughput*.avi; do
        printf '%s\n' "$clip" >>"$job/list.cut"
        printf "file '%s'\n" "$clip" >>"$job/concat.txt"
    done
    printf '%s 0 1\n' "$(head -n 1 "$job/list.cut")" >"$job/one.cut"
done
# seconds_of COMMAND...: the wall time of one run, in seconds; the outputs are removed first.
seconds_of() {
    rm -f "$job"/out.*
    start=$(date +%s.%N)
    "$@" </dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
# timed NAME COMMAND...: one run of COMMAND in $job, its time added to NAME's times in $place.
timed() {
    name=$1
    shift
    seconds_of "$@" >>"$times/$place.$name"
}
# median NAME / spread NAME: of NAME's times in $place.
median() { sort -n "$times/$place.$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fastest() { sort -n "$times/$place.$1" | head -n 1; }
spread() { sort -n "$times/$place.$1" | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2f", lo, hi }'; }
windows_of() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
dvseq_run() { "$wine_bench" run "$prefix" "$dvseq_exe" -q "$@"; }
ffmpeg_run() { "$ffmpeg" -nostdin -loglevel error -f concat -safe 0 -i "$job/concat.txt" -c copy "$@"; }
# ffmpeg_synced OUTPUT ARGUMENT...: ffmpeg, then its output flushed to disk.
ffmpeg_synced() { out=$1; shift; ffmpeg_run "$@" "$out" && sync "$out"; }
# The copy limit of this disk for the job: the same bytes read and written in frame-sized blocks
# by dd, natively, no parsing at all.
copy_run() { for clip in "$data"/throughput*.avi; do dd if="$clip" bs=144000 status=none; done >"$1"; }
copy_synced() { copy_run "$1" && sync "$1"; }
# The same copy as a Windows program under Wine: the floor for a one-thread tool that runs here;
# with --two-threads, reads and writes overlapped (4 MB handed over at once, written four frames a
# call), the floor to approach.
floor_run() { "$wine_bench" run "$prefix" "$copy_floor_exe" "$@"; }
floor_synced() { floor_run "$@" && sync "$job/out.floor"; }
# The desktop's start, which a Windows session does not have: a one-frame job when no program
# has used the desktop for two seconds, so that Wine has ended it and dvseq starts it again.
place=disk job=$disk_job
for round in 1 2 3; do
    sleep 2
    timed dvseq_cold_desktop dvseq_run --no-flush -l "$job/one.cut" -o "$job/out.dv"
done
# From here on the desktop is held, as in a Windows session: otherwise a program that uses it
# would pay its start or not by whether the command before it did too.
"$wine_bench" run "$prefix" "$desktop_session_exe" </dev/null >/dev/null 2>&1 &
# The warm-up round: the clips into the cache, the prefix's services started.
copy_run "$disk_job/out.copy"
floor_run "$(windows_of "$disk_job")\\out.floor" "$@"
dvseq_run --no-flush -l "$disk_job/one.cut" -o "$disk_job/out.dv"
for round in $(seq "$rounds"); do
    for place in $locations; do
        if [ "$place" = disk ]; then job=$disk_job; else job=$tmpfs_job; fi
        floor_out="$(windows_of "$job")\\out.floor"
        timed dd_cached copy_run "$job/out.copy"
        timed dd_flushed copy_synced "$job/out.copy"
        timed floor_cached floor_run "$floor_out" "$@"
        timed floor_flushed floor_synced "$floor_out" "$@"
        timed floor2_cached floor_run --two-threads "$floor_out" "$@"
        timed floor2_flushed floor_synced --two-threads "$floor_out" "$@"
        timed dvseq_start dvseq_run --no-flush -l "$job/one.cut" -o "$job/out.dv"
        for format in dv avi; do
            if [ "$format" = dv ]; then ffmpeg_format="-f dv"; else ffmpeg_format=""; fi
            timed "dvseq_${format}_cached" dvseq_run --no-flush -l "$job/list.cut" -o "$job/out.$format"
            timed "dvseq_${format}_flushed" dvseq_run -l "$job/list.cut" -o "$job/out.$format"
            # shellcheck disable=SC2086
            timed "ffmpeg_${format}_cached" ffmpeg_run $ffmpeg_format "$job/out.$format"
            # shellcheck disable=SC2086
            timed "ffmpeg_${format}_flushed" ffmpeg_synced "$job/out.$format" $ffmpeg_format
        done
    done
done
rm -f "$disk_job"/out.*

# Long lists: 20,000 one-frame ranges of one file of 10,000 frames (each frame twice), in the
# file's order and out of it, joined into .dv by dvseq as a user runs it, against the same 20,000
# frames as two clips of the whole file: the difference over the 19,998 further clips is what
# each clip costs. In tmpfs when there is one, else on the disk; each figure its best round.
if [ -n "$tmpfs_job" ]; then place=tmpfs job=$tmpfs_job; else place=disk job=$disk_job; fi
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
    for list in two ranges shuffled; do timed "list_$list" dvseq_run -l "$job/$list.cut" -o "$job/out.dv"; done
done
rm -f "$job"/out.*
echo "   load after: $(cut -d' ' -f1-3 /proc/loadavg)"
row() { printf '  %-44s %6.2fs %-11s %6.2fs %s\n' "$1" "$(median "$2_cached")" "($(spread "$2_cached"))" \
            "$(median "$2_flushed")" "($(spread "$2_flushed"))"; }
ratio_row() { printf '  %-44s %7.2f %11s %7.2f\n' "$1" "$(echo "$2" | bc -l)" "" "$(echo "$3" | bc -l)"; }
# target WHAT RATIO OP BOUND: the verdict of a ratio on the disk against the job's target.
target() {
    [ "$place" = disk ] || return 0
    if [ "$(echo "$2 $3 $4" | bc -l)" = 1 ]; then verdict=met; else verdict="NOT met"; fi
    printf '  %-44s %s %s: %s\n' "  target ($1)" "$3" "$4" "$verdict"
}
for place in $locations; do
    echo "  -- $place"
    printf '  %-44s %-19s %s\n' "" "no flush" "flushed"
    row "dd bs=144000 of the clips (copy limit)" dd
    row "copy_floor, one thread, under Wine" floor
    row "copy_floor --two-threads (the floor to approach)" floor2
    printf '  %-44s %6.2fs %s\n' "dvseq of one frame (its start and end)" "$(median dvseq_start)" "($(spread dvseq_start))"
    [ "$place" != disk ] || printf '  %-44s %6.2fs %s\n' "the same, starting Wine's desktop" \
        "$(median dvseq_cold_desktop)" "($(spread dvseq_cold_desktop))"
    floor=$(median floor_cached) floor_flushed=$(median floor_flushed) floor2=$(median floor2_cached)
    for format in dv avi; do
        if [ "$format" = dv ]; then ffmpeg_name="ffmpeg -f concat -c copy -f dv"; else ffmpeg_name="ffmpeg -f concat -c copy (.avi)"; fi
        dvseq_cached=$(median "dvseq_${format}_cached") dvseq_flushed=$(median "dvseq_${format}_flushed")
        ffmpeg_cached=$(median "ffmpeg_${format}_cached") ffmpeg_flushed=$(median "ffmpeg_${format}_flushed")
        row "dvseq -o out.$format" "dvseq_${format}"
        row "$ffmpeg_name" "ffmpeg_${format}"
        if [ "$format" = dv ]; then ffmpeg_target=1.6; else ffmpeg_target=1.2; fi
        ratio_row "ratio ffmpeg time / dvseq time" "$ffmpeg_cached / $dvseq_cached" "$ffmpeg_flushed / $dvseq_flushed"
        target "no flush" "$ffmpeg_cached / $dvseq_cached" ">=" "$ffmpeg_target"
        ratio_row "ratio dvseq time / copy_floor time" "$dvseq_cached / $floor" "$dvseq_flushed / $floor_flushed"
        target "no flush" "$dvseq_cached / $floor" "<=" 0.8
        target "flushed, against copy_floor + sync" "$dvseq_flushed / $floor_flushed" "<=" 1
        ratio_row "ratio dvseq time / two-thread floor time" "$dvseq_cached / $floor2" \
            "$dvseq_flushed / $(median floor2_flushed)"
        target "no flush" "$dvseq_cached / $floor2" "<=" 1.15
    done
done
if [ -n "$tmpfs_job" ]; then place=tmpfs; else place=disk; fi
best_list_two=$(fastest list_two)
echo "== long lists: 20,000 frames of one file joined into .dv by dvseq, best of $rounds rounds"
printf '  %-52s %8.2fs\n' "two clips of its 10,000 frames" "$best_list_two"
for list in ranges shuffled; do
    if [ "$list" = ranges ]; then name="20,000 one-frame ranges in the file's order"; else name="20,000 one-frame ranges out of order"; fi
    seconds=$(fastest "list_$list")
    met=$(echo "$seconds <= 5" | bc -l)
    [ "$met" = 1 ] && verdict=met || verdict=MISSED
    printf '  %-52s %8.2fs   target <= 5 s: %s\n' "$name" "$seconds" "$verdict"
    printf '  %-52s %8.3f ms\n' "  each further clip" "$(echo "($seconds - $best_list_two) * 1000 / 19998" | bc -l)"
done
