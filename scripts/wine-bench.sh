#!/bin/sh
# The Wine test bench: a private prefix inside the build tree and one persistent wineserver per run.
#   wine-bench.sh start PREFIX           create the prefix once, then start its wineserver
#   wine-bench.sh stop PREFIX            end the wineserver and every Wine process of PREFIX
#   wine-bench.sh run PREFIX PROGRAM...  run a Windows program in PREFIX (the CTest emulator)
set -eu

cmd=$1
WINEPREFIX=$(realpath -m "$2")
shift 2
export WINEPREFIX
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

case "$cmd" in
start)
    if [ ! -f "$WINEPREFIX/.bench-ready" ]; then
        rm -rf "$WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        wineboot -i >"$WINEPREFIX/../wineboot.log" 2>&1 </dev/null
        wineserver -w
        # No sound hardware here: keep the audio drivers from printing errors.
        wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d '' /f >/dev/null 2>&1 </dev/null
        wineserver -w
        touch "$WINEPREFIX/.bench-ready"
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
    echo "usage: wine-bench.sh start|stop|run PREFIX [PROGRAM ARGS...]" >&2
    exit 2
    ;;
esac
