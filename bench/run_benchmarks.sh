#!/bin/sh
# run_benchmarks.sh WINE_BENCH PREFIX DATA_DIR FFMPEG FRAME_READ_BENCH CLIP_SOURCE_BENCH SCENE_SCAN_BENCH
# Runs the benchmarks under Wine with a wineserver of their own for PREFIX, ended on the way out,
# and ffmpeg's stream copy of the same clips natively, as the reference the filter is held to.
set -eu
wine_bench=$1 prefix=$2 data=$3 ffmpeg=$4 frame_read_bench=$5 clip_source_bench=$6 scene_scan_bench=$7
mkdir -p "$data"
data=$(realpath "$data")
windows_data="Z:$(printf '%s' "$data" | tr / '\\')"

"$wine_bench" start "$prefix"
trap '"$wine_bench" stop "$prefix"' EXIT INT TERM

echo "== frame_read_bench"
"$wine_bench" run "$prefix" "$frame_read_bench" 2000 5
echo "== scene_scan_bench"
"$wine_bench" run "$prefix" "$scene_scan_bench" "$windows_data" | tr -d '\r'
echo "== clip_source_bench"
"$wine_bench" run "$prefix" "$clip_source_bench" "$windows_data" | tr -d '\r' | tee "$data/report.txt"
filter_fps=$(sed -n 's/^THROUGHPUT_FILTER_FPS //p' "$data/report.txt")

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
printf '  ratio filter / ffmpeg     %9.2f\n' "$(echo "$filter_fps / $ffmpeg_fps" | bc -l)"
