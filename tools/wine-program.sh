#!/bin/sh
# A tool of this project on Linux: runs the Windows program of this script's own name beside it
# (bin/dvseq runs bin/dvseq.exe, bin/dvwrap bin/dvwrap.exe) under Wine, with the same arguments.
# Unix paths may be given as they are (dvseq takes /home/me/a.avi as Wine's Z:\home\me\a.avi),
# of any characters.
# Without a WINEPREFIX of the caller's, the build's own prefix is used (@WINE_ARCH@, as the build;
# created on first use, which takes some seconds).
set -eu
here=$(dirname "$(realpath "$0")")
if [ -z "${WINEPREFIX:-}" ]; then
    WINEPREFIX=$(realpath -m "$here/../wineprefix")
    WINEARCH=@WINE_ARCH@
    # Nothing here needs Wine's .NET and HTML engines: no offer to install them.
    WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
    export WINEARCH WINEDLLOVERRIDES
fi
WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX WINEDEBUG
# Wine reads the bytes of the arguments, and of file names, in the locale's character set. The
# C locale's is ASCII, in which every other character of a name would be lost: read them as
# UTF-8 there, the encoding the file system's names are written in.
if [ "$(locale charmap 2>/dev/null)" = ANSI_X3.4-1968 ]; then
    LC_ALL=C.UTF-8
    export LC_ALL
fi
program="$here/$(basename "$0").exe"
# Windows takes a command line of at most 32,767 characters, the program's path and every
# argument quoted; a longer one never starts the program, and Wine then ends with no word of why.
# The characters are counted only when the bytes come near the limit.
longest=32767
length=$((${#program} + 3))
for argument in "$@"; do length=$((length + ${#argument} + 3)); done
if [ "$length" -gt "$longest" ]; then
    length=$( (printf '%s\n' "$program"; printf '%s\n' "$@") | wc -m)
    length=$((length + 2 * ($# + 1)))
fi
if [ "$length" -gt "$longest" ]; then
    name=$(basename "$0")
    echo "$name: error: the command line is about $length characters long, more than the $longest that Windows takes" \
        "for a program's: name the clips in a cut list, one a line, and give it with -l ($name -o OUTPUT -l LIST)" >&2
    exit 2
fi
exec wine "$program" "$@"
