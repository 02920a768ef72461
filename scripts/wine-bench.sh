#!/bin/sh
# The Wine test bench: a private prefix inside the build tree and one persistent wineserver per run.
#   wine-bench.sh start PREFIX [ARCH]    create the prefix once (ARCH win32, the default, or win64),
#                                        then start its wineserver
#   wine-bench.sh stop PREFIX            end the wineserver and every Wine process of PREFIX
#   wine-bench.sh run PREFIX PROGRAM...  run a Windows program in PREFIX (the CTest emulator)
# A win64 prefix runs 64-bit and 32-bit programs; a win32 prefix only 32-bit ones.
set -eu

cmd=$1
WINEPREFIX=$(realpath -m "$2")
shift 2
export WINEPREFIX
# The architecture is chosen once, when the prefix is made; later Wine reads it from the prefix
# and refuses a WINEARCH that disagrees, so none is passed on from the caller.
unset WINEARCH
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

case "$cmd" in
start)
    arch=${1:-win32}
    case "$arch" in
    win32 | win64) ;;
    *)
        echo "wine-bench.sh: unknown architecture $arch (win32 or win64)" >&2
        exit 2
        ;;
    esac
    if [ "$(cat "$WINEPREFIX/.bench-ready" 2>/dev/null)" != "$arch" ]; then
        rm -rf "$WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        # A prefix that could not be made says why (a full disk, a Wine that is not installed
        # whole): the log is otherwise hidden in the build tree.
        if ! WINEARCH=$arch wineboot -i >"$WINEPREFIX/../wineboot.log" 2>&1 </dev/null ||
            ! wineserver -w; then
            echo "wine-bench.sh: wineboot could not make the $arch prefix $WINEPREFIX:" >&2
            tail -n 20 "$WINEPREFIX/../wineboot.log" >&2 || true
            df -h "$WINEPREFIX" >&2 || true
            exit 1
        fi
        # No sound hardware here: keep the audio drivers from printing errors.
        wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d '' /f >/dev/null 2>&1 </dev/null
        wineserver -w
        echo "$arch" >"$WINEPREFIX/.bench-ready"
    fi
    # The server keeps its output open: never let it inherit ours.
    wineserver -p >"$WINEPREFIX/../wineserver.log" 2>&1 </dev/null &
    # The first Wine process of a session starts the prefix's services, which inherit its output
    # and live as long as the server: start them here, with output that nobody waits on, so that
    # no test program's output pipe stays open after the test has ended.
    wine cmd.exe /c exit >>"$WINEPREFIX/../wineserver.log" 2>&1 </dev/null
    ;;
stop)
    wineserver -k >/dev/null 2>&1 </dev/null || true
    ;;
run)
    exec wine "$@"
    ;;
*)
    echo "usage: wine-bench.sh start PREFIX [win32|win64] | stop PREFIX | run PREFIX PROGRAM [ARGS...]" >&2
    exit 2
    ;;
esac
