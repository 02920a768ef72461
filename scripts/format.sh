#!/bin/sh
# Formats the C and C++ sources by the project's .clang-format, or checks that they are.
#   sh scripts/format.sh fix     rewrite every tracked source in place
#   sh scripts/format.sh check   change nothing; list the files that differ and fail if any does
# Debian 12's clang-format (14) is the one the tree is formatted with: another version may break
# lines elsewhere, so it is preferred by name where several are installed.
set -eu
cd "$(dirname "$0")/.."
mode=${1:-check}
tool=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$tool" ] || { echo "format: clang-format is missing (make deps installs it)" >&2; exit 1; }
files=$(git ls-files '*.c' '*.cpp' '*.h')
case "$mode" in
fix)
    # shellcheck disable=SC2086
    "$tool" -i $files ;;
check)
    # One process a file, as many at once as there are cores; each names its file if it differs.
    bad=$(printf '%s\n' $files | xargs -P "$(nproc)" -I{} \
        sh -c '"$0" --dry-run --Werror "$1" >/dev/null 2>&1 || echo "$1"' "$tool" {})
    if [ -n "$bad" ]; then
        echo "format: not formatted by .clang-format (run 'make format'):" >&2
        for f in $bad; do echo "  $f" >&2; done
        exit 1
    fi
    echo "format: every source is formatted" ;;
*)
    echo "format: fix or check, not '$mode'" >&2; exit 2 ;;
esac
