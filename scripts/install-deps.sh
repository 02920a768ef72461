#!/bin/sh
# Installs what building and testing the module needs on Debian 12, and only what is missing.
# Safe to run again: a machine that has everything is left untouched.
set -eu

need_arch=no
missing=""

have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

dpkg --print-foreign-architectures 2>/dev/null | grep -qx i386 || need_arch=yes
# The 32-bit tree: the i686 compilers and wine32; the 64-bit tree: the x86-64 compilers and wine64
# (whose win64 prefix runs the 32-bit programs as well, through wine32).
for pkg in cmake ninja-build g++-mingw-w64-i686-posix mingw-w64-i686-dev g++-mingw-w64-x86-64-posix \
    mingw-w64-x86-64-dev wine wine32:i386 wine64 googletest ffmpeg python3 bc mingw-w64-tools clang clang-format; do
    have_pkg "$pkg" || missing="$missing $pkg"
done
# For the tests only: the browser that renders dvseq's report pages (headless).
have_pkg chromium || missing="$missing chromium"

if [ "$need_arch" = no ] && [ -z "$missing" ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing:${missing}$( [ "$need_arch" = yes ] && echo ' (and the i386 architecture)')" >&2
    echo "install-deps: run 'make deps' as root, or install them yourself" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [ "$need_arch" = yes ]; then
    echo "install-deps: adding the i386 architecture (for wine32)"
    dpkg --add-architecture i386
fi
echo "install-deps: installing:$missing"
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $missing
