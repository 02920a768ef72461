#!/bin/sh
# The README's first C++ example as a new user follows it: the clip of the README's dvseq example
# (its ffmpeg command, then dvwrap), the example built with the README's own build command,
# the module registered as the README says, and the program run: it must end well and print
# what the README says it prints. The module is registered in a prefix of the check's own, so
# that the other tests keep a build prefix without registration.
#   readme_example.sh WINE_BENCH PREFIX BIN_DIR WORK_DIR FFMPEG SOURCE_DIR
set -eu

. "$(dirname "$0")/dvseq_check_lib.sh"
source_dir=$(realpath "$6")
start_check "$@"
readme="$source_dir/README.md"

# The indented shell lines of the README, continuation lines joined: the ffmpeg command of the
# dvseq example and the build command of the C++ example.
awk '/^    / { line = substr($0, 5); if (joined != "") line = joined " " line;
                if (line ~ /\\$/) { sub(/\\$/, "", line); joined = line; next } joined = ""; print line }' \
    "$readme" >commands
clip_command=$(grep -m1 '^ffmpeg .*-target pal-dv clip.dv' commands) || true
build_command=$(grep -m1 '^i686-w64-mingw32-g++' commands) || true
printed=$(sed -n 's/.*`wine play_clips.exe clip.avi` prints `\([^`]*\)`.*/\1/p' "$readme" | head -1)
[ -n "$clip_command" ] || fail readme "no ffmpeg command that makes clip.dv"
[ -n "$build_command" ] || fail readme "no build command for the C++ example"
[ -n "$printed" ] || fail readme "does not say what the example prints"
[ "$failures" -eq 0 ] || finish

# The first C++ example, the one that build command and that output belong to.
awk '/^```cpp$/ { if (done) exit; inside = 1; next } /^```$/ { if (inside) done = 1; inside = 0 } inside' \
    "$readme" >play_clips.cpp
ln -s "$source_dir/include" include
eval "$(printf '%s' "$clip_command" | sed "s|^ffmpeg|\"$ffmpeg\" -v error -nostdin|")"
sh "$bench" run "$prefix" "$bin/dvwrap.exe" clip.dv clip.avi </dev/null
eval "$build_command" || fail build "the README's build command failed"

own_prefix="$work/prefix"
sh "$bench" start "$own_prefix"
set +e
sh "$bench" run "$own_prefix" regsvr32 /s "$bin/dvclipsource.ax" </dev/null
registered=$?
sh "$bench" run "$own_prefix" "$work/play_clips.exe" clip.avi </dev/null >played.out 2>played.err
played=$?
set -e
sh "$bench" stop "$own_prefix"
[ "$registered" -eq 0 ] || fail register "regsvr32 exit code $registered"
[ "$played" -eq 0 ] || fail run "exit code $played: $(tr -d '\r' <played.err)"
output=$(tr -d '\r' <played.out)
[ "$output" = "$printed" ] || fail run "printed '$output', the README says '$printed'"
[ "$failures" -ne 0 ] || echo "ok   the README's example builds as written and prints '$output'"
finish
