#!/bin/sh
# The sound of type-2 AVI files whose DV frames carry none, as ffmpeg writes them from other
# material (-c:v dvvideo -c:a pcm_s16le): dvseq's .dv and .avi outputs carry the AVI's own
# samples in their frames, for whole clips and for cuts, at 48, 44.1 and 32 kHz, PAL and NTSC.
# ffmpeg's decode of the output's sound must equal ffmpeg's decode of the AVI's sound stream
# over the frames played, and ffprobe must read the rate, the channels and each frame's sample
# count from the packs written. Frames with sound of their own, and a stream DV cannot carry,
# leave the frames as they are; --info tells which is which. Streams whose headers start late
# keep picture and sound as ffmpeg times them. A long OpenDML file finds the sound of a cut far
# into it through its indexes.
#   dvseq_sound.sh WINE_BENCH PREFIX BIN_DIR WORK_DIR FFMPEG
set -eu

. "$(dirname "$0")/dvseq_check_lib.sh"
start_check "$@"
ffprobe=$(dirname "$ffmpeg")/ffprobe

ramp="aevalsrc=exprs=(mod(n\,30011)-15000)/32768|(mod(n*7\,30011)-15000)/32768"

# frame_start SYSTEM RATE N: the stream sample where frame N's sound begins: 48 kHz runs locked
# (1,920 a PAL frame; 1,600, 1,602, 1,602, 1,602, 1,602 over five NTSC frames), the other rates
# take round(N x rate / frame rate).
frame_start() {
    awk -v sys="$1" -v rate="$2" -v n="$3" 'BEGIN {
        if (sys == "ntsc" && rate == 48000) {
            g = int(n / 5); i = n % 5
            print g * 8008 + (i == 0 ? 0 : 1600 + (i - 1) * 1602)
        } else if (sys == "pal") {
            print int((2 * n * rate + 25) / 50)
        } else {
            print int((2 * n * rate * 1001 + 30000) / 60000)
        }
    }'
}

# samples_of PCM FIRST END: the bytes of samples [FIRST, END) of a two-channel 16-bit stream.
samples_of() {
    tail -c +$(($2 * 4 + 1)) "$1" | head -c $((($3 - $2) * 4))
}

# type2 NAME SYSTEM SECONDS AUDIO: a type-2 AVI of SECONDS of frames without sound in them (1.2
# for 30 PAL frames, 1.001 for 30 NTSC ones), and the sound of the lavfi source AUDIO (longer
# than the frames) in a PCM stream, with ffmpeg's own decode of that stream as NAME.pcm.
type2() {
    name=$1 system=$2
    case "$system" in
    pal) picture="testsrc=size=720x576:rate=25:d=$3" pixels=yuv420p ;;
    ntsc) picture="testsrc=size=720x480:rate=30000/1001:d=$3" pixels=yuv411p ;;
    esac
    "$ffmpeg" -v error -nostdin -y -f lavfi -i "$picture" -f lavfi -i "$4" \
        -c:v dvvideo -pix_fmt "$pixels" -c:a pcm_s16le "$name.avi"
    "$ffmpeg" -v error -nostdin -y -i "$name.avi" -map 0:a -f s16le "$name.pcm"
}

# check_sound CASE OUTPUT SYSTEM RATE SOURCE FIRST COUNT: OUTPUT's sound is SOURCE.pcm's
# samples for frames [FIRST, FIRST + COUNT), and ffprobe reads the rate, two channels and each
# frame's count from its packs.
check_sound() {
    out=$2 system=$3 rate=$4 source=$5 first=$6 count=$7
    from=$(frame_start "$system" "$rate" "$first")
    to=$(frame_start "$system" "$rate" $((first + count)))
    "$ffmpeg" -v error -nostdin -i "$out" -map 0:a -f s16le - >decoded.pcm 2>ffmpeg.err || true
    samples_of "$source.pcm" "$from" "$to" >expected.pcm
    if ! cmp -s expected.pcm decoded.pcm; then
        fail "$1" "ffmpeg decodes $(wc -c <decoded.pcm) bytes of sound that differ from the $((to - from)) samples of the stream ($(head -2 ffmpeg.err))"
    fi
    got=$("$ffprobe" -v error -select_streams a -show_entries stream=sample_rate,channels,sample_fmt -of csv=p=0 "$out")
    [ "$got" = "$rate,2,s16" ] || [ "$got" = "s16,$rate,2" ] || fail "$1" "ffprobe reads the sound as $got"
    "$ffprobe" -v error -select_streams a -show_entries packet=size -of csv=p=0 "$out" >sizes.got
    : >sizes.expected
    n=$first
    while [ "$n" -lt $((first + count)) ]; do
        echo $((($(frame_start "$system" "$rate" $((n + 1))) - $(frame_start "$system" "$rate" "$n")) * 4)) >>sizes.expected
        n=$((n + 1))
    done
    cmp -s sizes.expected sizes.got || fail "$1" "the frames' sample counts read back as $(tr '\n' ' ' <sizes.got)"
}

for system in pal ntsc; do
    for rate in 48000 44100 32000; do
        seconds=1.2
        [ "$system" = pal ] || seconds=1.001
        type2 "t2-$system-$rate" "$system" "$seconds" "$ramp:s=$rate:d=2"
        for ext in dv avi; do
            for range in whole:0:30 cut:7:11 one:29:1; do
                label=${range%%:*} rest=${range#*:}
                first=${rest%%:*} count=${rest#*:}
                case_name="$system $rate Hz $label .$ext"
                begin_case
                clip="t2-$system-$rate.avi"
                [ "$label" = whole ] || clip="$clip:$first:$count"
                if ! dvseq -q -o "out.$ext" "$clip"; then
                    fail "$case_name" "dvseq failed: $(cat dvseq.err)"
                    continue
                fi
                check_sound "$case_name" "out.$ext" "$system" "$rate" "t2-$system-$rate" "$first" "$count"
                rm -f "out.$ext"
            done
        done
    done
done

# Streams whose headers start later than the file's timeline does (dwStart): frame n of the DV
# stream plays at frame dwStart + n of the timeline, and the sound stream's first sample at its
# own dwStart, as ffmpeg times their packets. The sound of each frame is the timeline's as
# ffmpeg decodes it with the stream's start filled with silence (aresample first_pts=0), and
# a clip plays from the DV stream's start on.
# set_start FILE N START: START as the dwStart of FILE's N-th stream header (1 the DV stream, 2
# the sound stream), the little-endian word 28 bytes into its data.
set_start() {
    at=$(grep -obUa strh "$1" | sed -n "$2p" | cut -d: -f1)
    printf "$(printf '\\%03o' $(($3 & 255)) $(($3 >> 8 & 255)) $(($3 >> 16 & 255)) $(($3 >> 24 & 255)))" |
        dd of="$1" bs=1 seek=$((at + 36)) conv=notrunc 2>/dev/null
}
for timing in "sound-late pal 48000 0 4800 1:6" "video-late pal 44100 3 0 7:11" "both-late ntsc 48000 2 3003 4:5"; do
    set -- $timing
    label=$1 system=$2 rate=$3 video_start=$4 sound_start=$5 cut=$6
    cp "t2-$system-$rate.avi" "$label.avi"
    set_start "$label.avi" 1 "$video_start"
    set_start "$label.avi" 2 "$sound_start"
    "$ffmpeg" -v error -nostdin -y -i "$label.avi" -map 0:a -af aresample=async=1:first_pts=0 -f s16le "$label.pcm"
    for range in "$video_start:$((30 - video_start))" "$cut"; do
        first=${range%%:*} count=${range#*:}
        case_name="$label $system $rate Hz, frames $first+$count"
        begin_case
        clip="$label.avi"
        [ "$first" = "$video_start" ] || clip="$clip:$first:$count"
        if dvseq -q -o out.dv "$clip"; then
            check_sound "$case_name" out.dv "$system" "$rate" "$label" $((video_start + first)) "$count"
        else
            fail "$case_name" "dvseq failed: $(cat dvseq.err)"
        fi
        rm -f out.dv
    done
done

# Four channels at 32 kHz: the frames carry them as two pairs of 12-bit samples, which ffmpeg
# reads as two streams of two channels. Each must hold the AVI's channels as 12-bit codes keep
# them: magnitudes below 512 whole, then to steps of 2, 4, ... 64 for each doubling, toward
# zero; below zero the same about -1, the most negative samples kept off the error code.
# kept_pair PCM FIRST END PAIR: channels 2 PAIR + 1 and 2 PAIR + 2 of samples [FIRST, END) of a
# four-channel stream, as the codes keep them, a value a line.
kept_pair() {
    tail -c +$(($2 * 8 + 1)) "$1" | head -c $((($3 - $2) * 8)) | od -An -v -t d2 -w8 |
        awk -v pair="$4" '
        function kept(x,   step, limit) {
            if (x < 0) return x <= -32705 ? -32641 : -kept(-x - 1) - 1
            step = 1; limit = 512
            while (x >= limit) { step *= 2; limit *= 2 }
            return int(x / step) * step
        }
        { print kept($(2 * pair + 1)); print kept($(2 * pair + 2)) }'
}
for system in pal ntsc; do
    seconds=1.2
    [ "$system" = pal ] || seconds=1.001
    ch4="aevalsrc=exprs=(mod(n\,30011)-15000)/32768|(mod(n*7\,30011)-15000)/32768|(mod(n*3\,30011)-15000)/32768|(15000-mod(n*11\,30011))/32768"
    type2 "t2-$system-4ch" "$system" "$seconds" "$ch4:s=32000:d=2"
    for range in 0:30 7:11; do
        first=${range%%:*} count=${range#*:}
        case_name="$system four channels, frames $first+$count"
        begin_case
        if ! dvseq -q -o out.dv "t2-$system-4ch.avi:$first:$count"; then
            fail "$case_name" "dvseq failed: $(cat dvseq.err)"
            continue
        fi
        from=$(frame_start "$system" 32000 "$first")
        to=$(frame_start "$system" 32000 $((first + count)))
        for pair in 0 1; do
            kept_pair "t2-$system-4ch.pcm" "$from" "$to" "$pair" >expected.txt
            "$ffmpeg" -v error -nostdin -i out.dv -map "0:a:$pair" -f s16le - 2>ffmpeg.err |
                od -An -v -t d2 -w2 | awk '{print $1}' >decoded.txt
            cmp -s expected.txt decoded.txt ||
                fail "$case_name" "ffmpeg decodes pair $pair as $(wc -l <decoded.txt) values that differ from the $(wc -l <expected.txt) the codes keep of the stream ($(head -2 ffmpeg.err))"
        done
        got=$("$ffprobe" -v error -select_streams a -show_entries stream=sample_rate,channels,sample_fmt -of csv=p=0 out.dv | tr '\n' ' ')
        [ "$got" = "32000,2,s16 32000,2,s16 " ] || [ "$got" = "s16,32000,2 s16,32000,2 " ] || fail "$case_name" "ffprobe reads the sound as $got"
        rm -f out.dv
    done
    begin_case
    dvseq --info "t2-$system-4ch.avi" && grep -q "^  audio: *32 kHz, 4 channels, 12-bit$" dvseq.out ||
        fail "$system four channels --info" "no audio line of four 12-bit channels: $(cat dvseq.out)"
done

# --info and --json tell where the sound comes from.
begin_case
dvseq --info t2-pal-44100.avi || fail info "dvseq --info failed: $(cat dvseq.err)"
grep -q "^  audio: *44.1 kHz, 2 channels, 16-bit$" dvseq.out || fail info "no audio line of the stream's sound: $(cat dvseq.out)"
grep -q "^  sound: *from the AVI's sound stream (44.1 kHz, 2 channels, 16-bit PCM), written into the frames$" dvseq.out ||
    fail info "no sound line of the stream: $(cat dvseq.out)"
dvseq --info --json t2-pal-44100.avi || fail json "dvseq --info --json failed: $(cat dvseq.err)"
grep -q '"sound": *"stream"' dvseq.out || fail json "no \"sound\": \"stream\": $(cat dvseq.out)"

# Frames with sound of their own, beside a stream DV could carry: every byte as it was.
begin_case
"$ffmpeg" -v error -nostdin -y -f lavfi -i "testsrc=size=720x576:rate=25" -f lavfi -i "sine=frequency=1000:sample_rate=48000" \
    -t 1 -target pal-dv own.dv
"$ffmpeg" -v error -nostdin -y -i own.dv -c copy own.avi
if dvseq -q -o own-out.dv own.avi:3:10; then
    tail -c +$((3 * 144000 + 1)) own.dv | head -c $((10 * 144000)) >own.expected
    cmp -s own.expected own-out.dv || fail "own sound" "the frames of a type-2 file with sound of their own changed"
else
    fail "own sound" "dvseq failed: $(cat dvseq.err)"
fi
dvseq --info own.avi && grep -q "^  sound: *in the frames$" dvseq.out || fail "own sound" "--info: $(cat dvseq.out)"

# A stream DV cannot carry (one channel): the frames as they are, and --info names the stream.
begin_case
type2 mono pal 0.4 "sine=frequency=1000:sample_rate=48000:d=1,pan=mono|c0=c0"
"$ffmpeg" -v error -nostdin -y -i mono.avi -map 0:v -c copy -f rawvideo mono-frames.dv
if dvseq -q -o mono-out.dv mono.avi; then
    cmp -s mono-frames.dv mono-out.dv || fail mono "the frames beside a stream DV cannot carry changed"
else
    fail mono "dvseq failed: $(cat dvseq.err)"
fi
dvseq --info mono.avi && grep -q "^  sound: *none: the AVI's sound stream (48 kHz, 1 channel, 16-bit PCM) is of a kind DV frames cannot carry" dvseq.out ||
    fail mono "--info does not name the stream: $(cat dvseq.out)"

# A cut far into an OpenDML file (past its first RIFF of 1 GiB): the sound through its indexes.
needed_kib=$((1300 * 1024))
free_kib=$(df -Pk . | awk 'NR == 2 {print $4}')
if [ "$free_kib" -ge "$needed_kib" ]; then
    begin_case
    "$ffmpeg" -v error -nostdin -y -i t2-pal-44100.avi -map 0:v -c copy -f rawvideo silent.dv
    "$ffmpeg" -v error -nostdin -y -stream_loop -1 -f dv -i silent.dv -f lavfi -i "$ramp:s=44100:d=320" \
        -map 0:v -map 1:a -c:v copy -c:a pcm_s16le -frames:v 7700 long.avi 2>/dev/null
    "$ffmpeg" -v error -nostdin -y -i long.avi -map 0:a -f s16le long.pcm
    if dvseq -q -o long-out.dv long.avi:7600:50; then
        check_sound "OpenDML cut" long-out.dv pal 44100 long 7600 50
    else
        fail "OpenDML cut" "dvseq failed: $(cat dvseq.err)"
    fi
    rm -f long.avi long.pcm silent.dv long-out.dv
else
    echo "the OpenDML case is skipped: $((free_kib / 1024)) MiB free in $work"
fi

finish
