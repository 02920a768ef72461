#!/bin/sh
# dvseq's options as a user reads of them: the options of --help, their groups and their help,
# must be the README's table of options row for row (the README may set names in `code`).
#   dvseq_options.sh WINE_BENCH PREFIX BIN_DIR WORK_DIR FFMPEG SOURCE_DIR
set -eu

. "$(dirname "$0")/dvseq_check_lib.sh"
start_check "$@"
readme=$6/README.md

dvseq --help || fail help "dvseq --help ends with $dvseq_exit"
# A heading "Group:" gives "group Group"; an option's names and help, its wrapped lines
# joined, give "NAMES | HELP".
awk '
    function flush() { if (names != "") print names " | " help; names = "" }
    /^[A-Z][A-Za-z ]*:$/ { flush(); heading = 1; print "group " substr($0, 1, length($0) - 1); next }
    heading && /^  (-., |    )--/ {
        flush()
        names = $0; sub(/^ +/, "", names); help = ""
        if (match(names, /  +/)) { help = substr(names, RSTART + RLENGTH); names = substr(names, 1, RSTART - 1) }
        next
    }
    heading && /^                       [^ ]/ { line = $0; sub(/^ +/, "", line); help = help (help == "" ? "" : " ") line; next }
    { flush(); heading = 0 }
    END { flush() }
' "$work/dvseq.out" >help.rows
# The README's rows: "| **Group** | |" and "| `-o`, `--output=FILE` | help |", from the
# table's heading to its end.
awk -F ' [|] ' '
    /^[|] Option [|] [|]$/ { table = 1; next }
    table && /^[|]---/ { next }
    table && !/^[|]/ { exit }
    table {
        sub(/^[|] /, ""); sub(/ [|]$/, ""); sub(/ [|]$/, "")
        if ($0 ~ /^[*][*][^*]+[*][*]$/) { gsub(/[*]/, ""); print "group " $0; next }
        gsub(/`/, ""); print $1 " | " $2
    }
' "$readme" >readme.rows

if [ ! -s help.rows ]; then
    fail help "no option found in dvseq --help"
elif ! diff readme.rows help.rows >rows.diff; then
    fail readme "the README's table of options is not what dvseq --help says (< README, > --help):
$(cat rows.diff)"
fi
finish
