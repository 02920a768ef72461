#!/bin/sh
# dvseq --avi-type=2, for editors that want the sound apart: a 'vids' DV stream whose frames are
# the input's byte for byte and a PCM sound stream of the frames' own sound. Checked against
# ffmpeg (its copy of the video packets, its decode of the sound stream against its decode of
# the frames' sound, ffprobe's reading of the streams) and read back through the filter, PAL at
# 48 and 32 kHz and NTSC, whole clips, cuts and parts of a split by size.
#   dvseq_type2_output.sh WINE_BENCH PREFIX BIN_DIR WORK_DIR FFMPEG
set -eu

. "$(dirname "$0")/dvseq_check_lib.sh"
start_check "$@"
ffprobe=$(dirname "$ffmpeg")/ffprobe
show() { tr '\\' '/' <"$1"; }

# source NAME SIZE RATE AUDIO_RATE SECONDS TARGET
source() {
    "$ffmpeg" -v error -nostdin -y -f lavfi -i "testsrc=size=$2:rate=$3" -f lavfi -i "sine=sample_rate=$4" \
        -t "$5" -target "$6" -ar "$4" "$1.dv"
}
source pal 720x576 25 48000 2 pal-dv
source pal32 720x576 25 32000 1 pal-dv
source ntsc 720x480 30000/1001 48000 1 ntsc-dv

probe() { "$ffprobe" -v error -select_streams "$2" -show_entries "stream=$3" -of default=nw=1:nk=1 "$1"; }

# check CLIP RATE: CLIP written as type 2 against the same frames written as raw DV.
check() {
    begin_case
    rm -f t2.avi raw.dv video.bin sound.pcm ref.pcm back.dv
    dvseq -q --avi-type=2 -o t2.avi "$1" || fail "$1" "exit code $dvseq_exit: $(show dvseq.err)"
    dvseq -q -o raw.dv "$1" || fail "$1" "exit code $dvseq_exit: $(show dvseq.err)"
    [ "$(probe t2.avi v:0 codec_name)" = dvvideo ] || fail "$1" "the video stream is $(probe t2.avi v:0 codec_name)"
    [ "$(probe t2.avi a:0 codec_name)" = pcm_s16le ] || fail "$1" "the sound stream is $(probe t2.avi a:0 codec_name)"
    [ "$(probe t2.avi a:0 sample_rate)" = "$2" ] || fail "$1" "the sound is at $(probe t2.avi a:0 sample_rate) Hz"
    [ "$(probe t2.avi a:0 channels)" = 2 ] || fail "$1" "the sound has $(probe t2.avi a:0 channels) channels"
    "$ffmpeg" -v error -nostdin -i t2.avi -map 0:v -c copy -f rawvideo video.bin
    cmp -s video.bin raw.dv || fail "$1" "the DV stream's frames are not the input's"
    "$ffmpeg" -v error -nostdin -i t2.avi -map 0:a -f s16le sound.pcm
    "$ffmpeg" -v error -nostdin -i raw.dv -map 0:a -f s16le ref.pcm
    cmp -s sound.pcm ref.pcm || fail "$1" "the sound stream ($(stat -c %s sound.pcm) bytes) is not the frames' sound ($(stat -c %s ref.pcm) bytes)"
    dvseq -q -o back.dv t2.avi || fail "$1" "the filter does not read it back: $(show dvseq.err)"
    cmp -s back.dv raw.dv || fail "$1" "the filter reads other frames back"
    passed && echo "ok   $1 as type 2: the frames byte for byte, the sound sample for sample, read back"
}
check pal.dv 48000
check pal.dv:10:27 48000
check pal32.dv 32000
check ntsc.dv:3:20 48000

begin_case
dvseq -q --avi-type=2 --split-mb 2 -o part.avi pal.dv || fail split "exit code $dvseq_exit: $(show dvseq.err)"
rm -f joined.bin
for part in part-*.avi; do
    [ "$(stat -c %s "$part")" -le 2097152 ] || fail split "$part is $(stat -c %s "$part") bytes, over 2 MiB"
    "$ffmpeg" -v error -nostdin -i "$part" -map 0:v -c copy -f rawvideo - >>joined.bin
done
cmp -s joined.bin pal.dv || fail split "the parts' frames joined are not the input"
[ "$(ls part-*.avi | wc -l)" -ge 3 ] || fail split "only $(ls part-*.avi | wc -l) parts"
passed && echo "ok   type-2 parts of a split by size stay within it and hold every frame"

finish
