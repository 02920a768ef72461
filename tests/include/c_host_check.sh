#!/bin/sh
# The C host against the module as a host finds it: registered with regsvr32 in the build
# tree's prefix, the host run on a raw DV clip, and the module unregistered again, also when
# the host failed.
#   c_host_check.sh WINE_BENCH PREFIX MODULE HOST CLIP
set -u
bench=$1 prefix=$2 module=$3 host=$4 clip=$5

# Wine's drive Z: is the Unix root.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

if ! sh "$bench" run "$prefix" regsvr32 /s "$(windows_path "$module")" </dev/null; then
    echo "FAIL regsvr32 of $module"
    exit 1
fi
sh "$bench" run "$prefix" "$host" "$(windows_path "$clip")" </dev/null
status=$?
if ! sh "$bench" run "$prefix" regsvr32 /u /s "$(windows_path "$module")" </dev/null; then
    echo "FAIL regsvr32 /u of $module"
    status=1
fi
exit $status
