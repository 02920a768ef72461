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
exec wine "$here/$(basename "$0").exe" "$@"
