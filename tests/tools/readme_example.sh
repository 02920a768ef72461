#!/bin/sh
# The README's first C++ example and its C twin as a new user follows them: the clip of the
# README's dvseq example (its ffmpeg command, then dvwrap), the C++ example built with the
# README's g++ command and with its clang commands, the C example with its gcc command, all
# against the generated header of this build tree, the module registered as the README says,
# and each program run: each must end well and print what the README says they print. The
# module is registered in a prefix of the check's own, so that the other tests keep a build
# prefix without registration.
#   readme_example.sh WINE_BENCH PREFIX BIN_DIR WORK_DIR FFMPEG SOURCE_DIR
set -eu

. "$(dirname "$0")/dvseq_check_lib.sh"
source_dir=$(realpath "$6")
start_check "$@"
readme="$source_dir/README.md"

# The indented shell lines of the README, continuation lines joined: the ffmpeg command of the
# dvseq example and the build commands of the examples.
awk '/^    / { line = substr($0, 5); if (joined != "") line = joined " " line;
                if (line ~ /\\$/) { sub(/\\$/, "", line); joined = line; next } joined = ""; print line }' \
    "$readme" >commands
clip_command=$(grep -m1 '^ffmpeg .*-target pal-dv clip.dv' commands) || true
build_command=$(grep -m1 '^i686-w64-mingw32-g++-posix .* play_clips.cpp ' commands) || true
c_build_command=$(grep -m1 '^i686-w64-mingw32-gcc-posix .* play_clips.c ' commands) || true
clang_commands=$(grep -E '^(cxx=|clang\+\+ .* play_clips.cpp |i686-w64-mingw32-g\+\+-posix .* play_clips.o )' commands) || true
printed=$(sed -n 's/.*`wine play_clips.exe clip.avi` prints `\([^`]*\)`.*/\1/p' "$readme" | head -1)
[ -n "$clip_command" ] || fail readme "no ffmpeg command that makes clip.dv"
[ -n "$build_command" ] || fail readme "no build command for the C++ example"
[ -n "$c_build_command" ] || fail readme "no build command for the C example"
[ "$(printf '%s\n' "$clang_commands" | grep -c .)" -eq 3 ] || fail readme "no clang commands for the C++ example"
[ -n "$printed" ] || fail readme "does not say what the example prints"
[ "$failures" -eq 0 ] || finish

# The first C++ example and the first C example, the ones those commands and that output belong to.
first_block() {
    awk -v fence="$1" '$0 == fence { if (done) exit; inside = 1; next } /^```$/ { if (inside) done = 1; inside = 0 } inside' \
        "$readme"
}
first_block '```cpp' >play_clips.cpp
first_block '```c' >play_clips.c
# The commands name the generated header and identifiers as build/x86/include of the repository.
mkdir -p build/x86
ln -s "$(realpath "$bin/../include")" build/x86/include
eval "$(printf '%s' "$clip_command" | sed "s|^ffmpeg|\"$ffmpeg\" -v error -nostdin|")"
sh "$bench" run "$prefix" "$bin/dvwrap.exe" clip.dv clip.avi </dev/null
eval "$build_command" || fail build "the README's g++ command failed"
eval "$c_build_command" || fail build "the README's gcc command for the C example failed"
eval "$clang_commands" || fail build "the README's clang commands failed"
programs="play_clips.exe play_clips_c.exe play_clips_clang.exe"

own_prefix="$work/prefix"
sh "$bench" start "$own_prefix"
set +e
sh "$bench" run "$own_prefix" regsvr32 /s "$bin/dvclipsource.ax" </dev/null
registered=$?
for program in $programs; do
    sh "$bench" run "$own_prefix" "$work/$program" clip.avi </dev/null >"$program.out" 2>"$program.err"
    echo $? >"$program.status"
done
set -e
sh "$bench" stop "$own_prefix"
[ "$registered" -eq 0 ] || fail register "regsvr32 exit code $registered"
for program in $programs; do
    played=$(cat "$program.status")
    [ "$played" -eq 0 ] || fail run "$program: exit code $played: $(tr -d '\r' <"$program.err")"
    output=$(tr -d '\r' <"$program.out")
    [ "$output" = "$printed" ] || fail run "$program printed '$output', the README says '$printed'"
done
[ "$failures" -ne 0 ] || echo "ok   the README's examples build as written (g++, gcc, clang++) and print '$printed'"
finish
