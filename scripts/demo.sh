#!/bin/sh
# The demo behind 'make demo': makes three PAL DV clips (ffmpeg's test pictures, each with a
# tone), writes a cut list of three ranges from them and plays it with dvseq through the clip
# source filter, once into one DV AVI file and once into numbered parts of at most 8 MiB.
#   demo.sh BUILD [ARCH]   (after the build of the tree BUILD, whose programs are 32-bit for ARCH
#                          win32, the default, or 64-bit for win64; the files go to BUILD/demo)
set -eu

build=$(realpath "${1:?usage: demo.sh BUILD [win32|win64]}")
arch=${2:-win32}
bench=$(realpath "$(dirname "$0")/wine-bench.sh")
prefix=$build/wineprefix
demo=$build/demo
dvseq=$build/bin/dvseq

say() { printf 'demo: %s\n' "$*"; }
show() {
    printf '\n$ %s\n' "$*"
    "$@"
}

# A persistent Wine server makes each program start quick; it is ended with the demo.
sh "$bench" start "$prefix" "$arch"
trap 'sh "$bench" stop "$prefix"' EXIT

rm -rf "$demo"
mkdir -p "$demo/parts"
cd "$demo"

say "making three PAL DV clips of 3 s each in $demo"
# name picture tone
while read -r name picture tone; do
    ffmpeg -v error -nostdin -y -f lavfi -i "$picture=size=720x576:rate=25" \
        -f lavfi -i "sine=frequency=$tone:sample_rate=48000" -t 3 -target pal-dv "$name.dv"
    "$build/bin/dvwrap" "$name.dv" "$name.avi" </dev/null
    rm "$name.dv"
    say "  $name.avi: ffmpeg's $picture picture with a $tone Hz tone, wrapped into a type-1 DV AVI by dvwrap"
done <<EOF
counter testsrc 440
colours testsrc2 660
bars smptebars 880
EOF

cat >cuts.dvcut <<EOF
# The demo's cut list: PATH [FIRST [COUNT]], frames counted from 0 (25 a second).
counter.avi  10  40     # 1.6 s from 0.4 s on
colours.avi   0  50     # its first 2 s
bars.avi     25         # from 1 s to the end
EOF
say "the cut list $demo/cuts.dvcut:"
sed 's/^/    /' cuts.dvcut

show "$dvseq" -o out.avi -l cuts.dvcut
show "$dvseq" --split-mb 8 -o parts/out.avi -l cuts.dvcut

printf '\n'
say "what ffprobe sees in out.avi:"
ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,width,height,r_frame_rate,sample_rate,nb_read_packets \
    -of compact=p=0 out.avi | sed 's/^/    /'
say "the files:"
ls -l out.avi parts/ | sed 's/^/    /'
say "done: $demo/out.avi holds the three ranges as one stream; $demo/parts/ holds them split."
say "play one with 'ffplay $demo/out.avi', or run '$dvseq --help' for more."
