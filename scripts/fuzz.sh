#!/bin/sh
# fuzz.sh BUILD [SECONDS]: builds the frame locator natively with libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer (clang) and fuzzes it for SECONDS (default 120), keeping the
# corpus in BUILD/fuzz/corpus for the next run. A finding stops the run with the input written
# to BUILD/fuzz/ and a non-zero exit. Installs clang first when it is missing (as root).
set -eu
build=$1
seconds=${2:-120}
root=$(cd "$(dirname "$0")/.." && pwd)

if ! command -v clang++ >/dev/null 2>&1; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "fuzz: clang++ is missing; install the package clang, or run 'make fuzz' as root" >&2
        exit 1
    fi
    echo "fuzz: installing clang"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends clang
fi

out="$build/fuzz"
mkdir -p "$out/corpus"
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" "$root/avi/avi_frame_locator.cpp" "$root/tests/avi/avi_frame_locator_fuzz.cpp" \
    -o "$out/avi_frame_locator_fuzz"
cd "$out"
./avi_frame_locator_fuzz -max_total_time="$seconds" -max_len=1024 -timeout=5 -print_final_stats=1 \
    -artifact_prefix="$(pwd)/" corpus 2>&1 | grep -E '^(#[0-9]+ *DONE|Done|stat::number_of_executed_units|==[0-9]+==|SUMMARY|artifact_prefix)' || true
if ls crash-* leak-* timeout-* oom-* >/dev/null 2>&1; then
    echo "fuzz: findings in $(pwd)"
    exit 1
fi
echo "fuzz: no findings; corpus of $(ls corpus | wc -l) inputs in $(pwd)/corpus"
