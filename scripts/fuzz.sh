#!/bin/sh
# fuzz.sh BUILD [SECONDS]: builds the native fuzz targets of avi/ (every tests/avi/*_fuzz.cpp:
# the frame locator, the DV frame pack reader with the break finder, ...) with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer (clang), through their own CMake project in
# tests/fuzz, and fuzzes each for SECONDS (default 120), keeping each corpus in
# BUILD/fuzz/TARGET/corpus for the next run. A finding leaves the input in BUILD/fuzz/TARGET/ and
# makes the exit non-zero. Installs clang first when it is missing (as root).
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

# The targets are built by their own native project (tests/fuzz), every tests/avi/*_fuzz.cpp
# against the whole of avi/.
mkdir -p "$build/fuzz"
cmake -S "$root/tests/fuzz" -B "$build/fuzz/native" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build/fuzz/native"

# fuzz_target NAME: fuzzes the target NAME for SECONDS, with a corpus and findings of its own in
# BUILD/fuzz/NAME.
fuzz_target() {
    name=$1
    out="$build/fuzz/$name"
    mkdir -p "$out/corpus"
    cp "$build/fuzz/native/$name" "$out/$name"
    (cd "$out" && "./$name" -max_total_time="$seconds" -max_len=1024 -timeout=5 -print_final_stats=1 \
        -artifact_prefix="$(pwd)/" corpus 2>&1 | grep -E '^(#[0-9]+ *DONE|Done|stat::number_of_executed_units|==[0-9]+==|SUMMARY|artifact_prefix)' || true)
    # Any one kind of finding counts (an ls of all the patterns fails when one matches nothing).
    for finding in "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-*; do
        if [ -e "$finding" ]; then
            echo "fuzz: $name: findings in $out"
            return 1
        fi
    done
    echo "fuzz: $name: no findings; corpus of $(ls "$out/corpus" | wc -l) inputs in $out/corpus"
}

found=0
for source in "$root"/tests/avi/*_fuzz.cpp; do
    fuzz_target "$(basename "$source" .cpp)" || found=1
done
exit $found
