#!/bin/sh
# dvseq reading what DV frames say about themselves, end to end: a capture joined from real DV
# recordings whose frames carry chosen timecodes and recording dates (ffmpeg's DV writer sets
# both), with a recording date jump, a timecode jump, a 16:9 scene and a 32 kHz scene planted,
# and a continuous recording beside it. --info and --json must give the planted values (and
# agree with ffprobe where it reports them), --scenes must find exactly the planted breaks and
# none in the continuous recording, its list must play back to the very input frames, and so
# must --split-scenes and --split-clips outputs joined; joins that change the sound or the
# picture shape are warned about or, with --strict, refused; a capture cut short is refused as
# before, and written up to its damage with --salvage.
#   dvseq_scenes.sh WINE_BENCH PREFIX BIN_DIR WORK_DIR FFMPEG
set -eu

. "$(dirname "$0")/dvseq_check_lib.sh"
start_check "$@"
ffprobe=$(dirname "$ffmpeg")/ffprobe

# recording NAME TIMECODE CREATION_TIME RATE ASPECT: 10 frames (0.4 s) of real PAL DV.
recording() {
    "$ffmpeg" -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 \
        -f lavfi -i "sine=frequency=1000:sample_rate=$4" -t 0.4 -target pal-dv -ar "$4" -aspect "$5" \
        -timecode "$2" -metadata creation_time="$3" "$1.dv"
}
# Frames 0-9 and 10-19 differ in their recording time only, 20-29 in their timecode, 30-39 in
# their aspect, 40-49 in their audio rate; everything else runs on.
recording s1 10:20:30:00 2004-07-15T14:30:00Z 48000 4:3
recording s2 10:20:30:10 2004-07-15T14:35:00Z 48000 4:3
recording s3 11:00:00:00 2004-07-15T14:35:00Z 48000 4:3
recording s4 11:00:00:10 2004-07-15T14:35:00Z 48000 16:9
recording s5 11:00:00:20 2004-07-15T14:35:00Z 32000 16:9
cat s1.dv s2.dv s3.dv s4.dv s5.dv >capture.dv
# 2 s of one recording: its clock ticks twice, its timecode crosses a minute.
"$ffmpeg" -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 \
    -t 2 -target pal-dv -timecode 09:59:59:00 -metadata creation_time=2010-05-01T08:00:00Z long.dv
for clip in capture long s1 s5; do
    sh "$bench" run "$prefix" "$bin/dvwrap.exe" "$work/$clip.dv" "$work/$clip.avi" </dev/null
done
windows_work="Z:$(printf '%s' "$work" | tr '/' '\\')"
# show FILE: its text for a message, with the backslashes of Windows paths as slashes (echo
# would take them for escapes).
show() { tr '\\' '/' <"$1"; }

# --info: the planted values and breaks, for a person.
begin_case
dvseq --info capture.avi || fail info "exit code $dvseq_exit: $(show dvseq.err)"
for line in "  kind:       type-1 DV AVI" "  system:     625/50 PAL, 144000 bytes a frame" "  aspect:     4:3" \
    "  audio:      48 kHz, 2 channels, 16-bit" "  frames:     0 to 49 (50 frames, 00:00:02.00)" \
    "  timecode:   10:20:30:00 to 11:00:01:04" "  recorded:   2004-07-15 14:30:00 to 2004-07-15 14:35:00" \
    "  breaks:     4" \
    "    frame 10: recording date/time jump (2004-07-15 14:30:00 -> 2004-07-15 14:35:00)" \
    "    frame 20: timecode jump (10:20:30:19 -> 11:00:00:00)" "    frame 30: aspect (4:3 -> 16:9)" \
    "    frame 40: audio (48 kHz, 2 channels, 16-bit -> 32 kHz, 2 channels, 16-bit)"; do
    grep -qxF -- "$line" dvseq.out || fail info "no line '$line' in: $(show dvseq.out)"
done
# A clip that is missing fails the run, and every other clip is told of all the same.
dvseq --info s1.avi none.avi s5.avi && fail info "a missing clip ends with exit code 0"
grep -q "none.avi: not found" dvseq.err || fail info "the missing clip is not named: $(show dvseq.err)"
[ "$(grep -c '^  kind:       type-1 DV AVI' dvseq.out)" -eq 2 ] && grep -q 's5.avi$' dvseq.out ||
    fail info "not both readable clips are told of: $(show dvseq.out)"
passed && echo "ok   info: the planted values and the four breaks; the readable clips beside a missing one"

# --info --json: the same as a document, checked against ffprobe's reading of the raw frames.
begin_case
dvseq --info --json capture.avi:5:40 long.avi || fail json "exit code $dvseq_exit: $(show dvseq.err)"
probe() { "$ffprobe" -v error -show_entries "$2" -of default=noprint_wrappers=1:nokey=1 "$1" | head -1; }
expected="$(probe s1.dv format_tags=timecode) $(probe s1.dv stream=sample_rate) $(probe s1.dv stream=display_aspect_ratio)"
expected="$expected $(probe s5.dv stream=sample_rate) $(probe s5.dv stream=display_aspect_ratio)"
read_json=$(python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
c, l = d["clips"]
assert (c["first_frame"], c["frames"], c["duration"], c["frame_size"], c["frame_rate"]) == (5, 40, 1.6, 144000, [25, 1]), c
assert (c["first_timecode"], c["last_timecode"]) == ("10:20:30:05", "11:00:00:24"), c
assert (c["first_recorded"], c["last_recorded"]) == ("2004-07-15T14:30:00", "2004-07-15T14:35:00"), c
assert [(b["frame"], b["changes"]) for b in c["breaks"]] == [(10, ["recorded"]), (20, ["timecode"]), (30, ["aspect"]), (40, ["audio"])], c["breaks"]
assert l["breaks"] == [] and l["first_timecode"] == "09:59:59:00" and l["last_timecode"] == "10:00:00:24", l
first, last = c["breaks"][0]["before"], c["breaks"][-1]["after"]
tc = c["first_timecode"][:-2] + "00"  # ffprobe tells the timecode of frame 0
print(tc, c["audio"]["sample_rate"], c["aspect"], last["audio"]["sample_rate"], last["aspect"])
' dvseq.out 2>&1) || fail json "$read_json"
# The clip starts at frame 5: its first timecode is that of frame 0 plus 5 frames.
if passed && [ "$read_json" != "10:20:30:00 48000 4:3 32000 16:9" ] || [ "$expected" != "10:20:30:00 48000 4:3 32000 16:9" ]; then
    fail json "dvseq reads '$read_json', ffprobe '$expected'"
fi
passed && echo "ok   json: the document agrees with the planted values and with ffprobe"

# --scenes: exactly the planted scenes, none in the continuous recording; the list plays back.
begin_case
dvseq --scenes -o scenes.dvcut capture.avi long.avi || fail scenes "exit code $dvseq_exit: $(show dvseq.err)"
ranges=$(grep -v '^#' scenes.dvcut | sed 's/ *#.*//' | sed "s/\"$(printf '%s' "$windows_work" | sed 's/\\/\\\\/g')\\\\//; s/\"//" | tr '\n' ',')
if [ "$ranges" != "capture.avi 0 10,capture.avi 10 10,capture.avi 20 10,capture.avi 30 10,capture.avi 40 10,long.avi 0 50," ]; then
    fail scenes "scenes $ranges; the list: $(show scenes.dvcut)"
fi
grep -qF '# scene 3, recorded 2004-07-15 14:35:00, timecode 11:00:00:00' scenes.dvcut ||
    fail scenes "no comment of the third scene's date and timecode: $(show scenes.dvcut)"
dvseq -q -o back.dv -l scenes.dvcut || fail scenes "the list does not play: $(show dvseq.err)"
cat capture.dv long.dv | cmp -s - back.dv || fail scenes "the list plays back other frames than the input's"
dvseq --scenes s1.avi || fail scenes "exit code $dvseq_exit: $(show dvseq.err)"
head -1 dvseq.out | grep -q '^# 1 scene of 1 clip, ' || fail scenes "one scene is counted as '$(head -1 dvseq.out)'"
passed && echo "ok   scenes: the five planted scenes and the continuous one; the list plays back the input"

# --split-scenes and --split-clips: one output per scene or clip, joined exactly the input.
begin_case
mkdir split clips named
dvseq -q --split-scenes -o split/scene.dv capture.avi || fail split_scenes "exit code $dvseq_exit: $(show dvseq.err)"
[ "$(ls split | tr '\n' ' ')" = "scene-001.dv scene-002.dv scene-003.dv scene-004.dv scene-005.dv " ] ||
    fail split_scenes "outputs: $(ls split | tr '\n' ' ')"
cmp -s s3.dv split/scene-003.dv && cat split/*.dv | cmp -s - capture.dv || fail split_scenes "the outputs are not the scenes"
dvseq -q --split-clips -o clips/c.dv s1.avi s5.avi:2:3 || fail split_clips "exit code $dvseq_exit: $(show dvseq.err)"
dd if=s5.dv bs=144000 skip=2 count=3 2>/dev/null >s5-part.dv
cmp -s s1.dv clips/c-001.dv && cmp -s s5-part.dv clips/c-002.dv && [ "$(ls clips | wc -l)" -eq 2 ] ||
    fail split_clips "outputs $(ls clips | tr '\n' ' ') are not the clips"
dvseq -q --split-clips --name-by-clip -o named/x.avi s1.avi s5.avi s1.avi:0:4 ||
    fail name_by_clip "exit code $dvseq_exit: $(show dvseq.err)"
[ "$(ls named | tr '\n' ' ')" = "x-s1-2.avi x-s1.avi x-s5.avi " ] || fail name_by_clip "outputs: $(ls named | tr '\n' ' ')"
# An AVI part's stream format is its own first frame's, not the first clip's: the fifth scene
# is 32 kHz and 16:9, as s5.avi, the first 48 kHz and 4:3, as s1.avi (dvwrap takes the format
# from the first frame too).
mkdir splitavi
dvseq -q --split-scenes -o splitavi/scene.avi capture.avi || fail split_format "exit code $dvseq_exit: $(show dvseq.err)"
strf() { dd if="$1" bs=1 skip=172 count=32 2>/dev/null | od -An -tx1; }
for pair in "scene-001.avi s1.avi" "scene-005.avi s5.avi"; do
    set -- $pair
    [ "$(strf "splitavi/$1")" = "$(strf "$2")" ] ||
        fail split_format "the stream format of $1 is$(strf "splitavi/$1"), not that of $2:$(strf "$2")"
done
packet_sums s5.avi >s5.sums
packet_sums named/x-s5.avi | cmp -s s5.sums - || fail name_by_clip "x-s5.avi does not hold the frames of s5.avi"
passed && echo "ok   split: scenes and clips in outputs of their own, numbered and named by clip"

# Joins that change the sound or the picture shape: a warning, or with --strict a refusal.
begin_case
dvseq -o joined.dv s1.avi s5.avi || fail join "exit code $dvseq_exit: $(show dvseq.err)"
grep -q "warning: the join of clip 1 (.*s1.avi) and clip 2 (.*s5.avi) changes the audio rate (48 kHz to 32 kHz) and the aspect ratio (4:3 to 16:9)" dvseq.err ||
    fail join "no warning naming the clips and what differs: $(show dvseq.err)"
cat s1.dv s5.dv | cmp -s - joined.dv || fail join "the joined output is not the frames byte for byte"
dvseq -o s1s1.dv s1.avi s1.avi:0:5 && ! grep -q warning dvseq.err || fail join "a join of like clips is warned about: $(show dvseq.err)"
# -q leaves nothing but errors: the warning goes too.
dvseq -q -o quiet.dv s1.avi s5.avi && [ ! -s dvseq.err ] || fail quiet "exit code $dvseq_exit, -q printed: $(show dvseq.err)"
# Ranges that go on with the next frame of their file are no join: the stream goes on as the file
# does, across its own change of shape too; a gap over the change is one.
dvseq -o on.dv capture.avi:0:35 capture.avi:35:15 && ! grep -q warning dvseq.err ||
    fail join "ranges that go on with the next frame are warned about: $(show dvseq.err)"
dvseq -o gap.dv capture.avi:0:35 capture.avi:45:5 || fail join "exit code $dvseq_exit: $(show dvseq.err)"
grep -q "warning: the join of clip 1 (.*capture.avi) and clip 2 (.*capture.avi) changes the audio rate (48 kHz to 32 kHz); a decoder" dvseq.err ||
    fail join "no warning for a gap over the file's change: $(show dvseq.err)"
dvseq -q --strict -o strict.dv s1.avi s5.avi || true
[ "$dvseq_exit" -eq 1 ] && [ ! -e strict.dv ] && grep -q -- "--strict refuses 1 such join" dvseq.err ||
    fail strict "exit code $dvseq_exit, files $(ls strict* 2>/dev/null), stderr: $(show dvseq.err)"
# Sound that stops or starts at a join is a change like the others: frames of PAL DV without
# sound (ffmpeg's DV encoder without an audio input) after s1.avi's, and before them.
"$ffmpeg" -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -t 0.4 -target pal-dv -an silent.dv
dvseq -o to_silent.dv s1.avi silent.dv || fail join_sound "exit code $dvseq_exit: $(show dvseq.err)"
grep -q "warning: the join of clip 1 (.*s1.avi) and clip 2 (.*silent.dv) changes the sound (frames with sound to frames without)" dvseq.err ||
    fail join_sound "no warning of the sound that stops: $(show dvseq.err)"
dvseq -o from_silent.dv silent.dv s1.avi || fail join_sound "exit code $dvseq_exit: $(show dvseq.err)"
grep -q "changes the sound (frames without sound to frames with)" dvseq.err ||
    fail join_sound "no warning of the sound that starts: $(show dvseq.err)"
dvseq -q --strict -o strict_silent.dv s1.avi silent.dv || true
[ "$dvseq_exit" -eq 1 ] && [ ! -e strict_silent.dv ] || fail join_sound "--strict: exit code $dvseq_exit"
# A type-2 AVI as ffmpeg's DV encoder writes it: the frames carry no sound, the stream beside them
# does. Two channels go into the frames; one channel DV cannot carry, and the frames play silent.
for channels in 1 2; do
    "$ffmpeg" -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 \
        -t 0.4 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac "$channels" "type2_$channels.avi"
done
dvseq -o type2_1.dv type2_1.avi || fail type2_sound "exit code $dvseq_exit: $(show dvseq.err)"
grep -q "warning: clip 1 (.*type2_1.avi) is a type-2 DV AVI whose frames carry no sound" dvseq.err ||
    fail type2_sound "no word of the silent frames: $(show dvseq.err)"
dvseq -o type2_2.dv type2_2.avi && ! grep -q warning dvseq.err ||
    fail type2_sound "a sound stream the frames carry is warned about: $(show dvseq.err)"
passed && echo "ok   join: warned once per join, refused with --strict; silent type-2 frames named"

# A capture cut short: nothing written, as before; with --salvage the whole frames up to the damage.
begin_case
head -c 3000000 capture.avi >cut.avi  # its headers promise 50 frames, it holds 20 whole ones
dvseq -q -o cut.dv cut.avi || true
[ "$dvseq_exit" -eq 1 ] && [ ! -e cut.dv ] || fail cut_short "exit code $dvseq_exit, files $(ls cut.dv* 2>/dev/null)"
dvseq --salvage -o salvaged.dv s1.avi cut.avi || fail salvage "exit code $dvseq_exit: $(show dvseq.err)"
grep -q "salvage: clip 2 (.*cut.avi) ends after 20 of 50 frames: 30 frames lost, frames 20 to 49" dvseq.err ||
    fail salvage "no word of the loss: $(show dvseq.err)"
mkdir cutsplit
dvseq -q --split-scenes -o cutsplit/scene.dv cut.avi || true
[ "$dvseq_exit" -eq 1 ] && [ -z "$(ls cutsplit)" ] && grep -q -- "cut.avi) is cut short: .*--salvage" dvseq.err ||
    fail cut_short "--split-scenes: exit code $dvseq_exit, files $(ls cutsplit), stderr: $(show dvseq.err)"
dd if=capture.dv bs=144000 count=20 2>/dev/null | cat s1.dv - | cmp -s - salvaged.dv ||
    fail salvage "the output is not the whole frames up to the damage"
passed && echo "ok   salvage: refused without it, the 20 whole frames with it"

# Frames that are not DV at all, as a crash or a power cut leaves at the end of a capture: the
# last five frames of the capture zeroed, in the type-1 AVI (its frame chunks' data only) and in
# raw DV. --info and --json tell them in the clip's own frame numbers, a run without --salvage
# names the clip's frame, and --salvage writes the 45 DV frames before them, of either kind.
begin_case
cp capture.avi zeroed.avi
for n in 45 46 47 48 49; do  # frame n's data: behind 4612 bytes of headers and n chunks, and its own header
    dd if=/dev/zero of=zeroed.avi bs=4 seek=$((1155 + n * 36002)) count=36000 conv=notrunc 2>/dev/null
done
head -c $((45 * 144000)) capture.dv >zeroed.dv
head -c $((5 * 144000)) /dev/zero >>zeroed.dv
head -c $((45 * 144000)) capture.dv >before_zeros.dv
dvseq --info zeroed.avi || fail not_dv "--info: exit code $dvseq_exit: $(show dvseq.err)"
grep -qxF "  not DV:     5 frames, 45-49" dvseq.out || fail not_dv "--info tells no frames that are not DV: $(show dvseq.out)"
dvseq --info --json zeroed.dv:40 || fail not_dv "--json: exit code $dvseq_exit: $(show dvseq.err)"
python3 -c 'import json, sys; c = json.load(open(sys.argv[1]))["clips"][0]; assert c["not_dv"] == [[45, 5]], c["not_dv"]' \
    dvseq.out 2>/dev/null || fail not_dv "--json: $(show dvseq.out)"
dvseq -q -o zeroed_out.dv zeroed.avi || true
[ "$dvseq_exit" -eq 1 ] && [ ! -e zeroed_out.dv ] && grep -q "(frame 45 of clip 1, .*zeroed.avi)" dvseq.err ||
    fail not_dv "without --salvage: exit code $dvseq_exit, files $(ls zeroed_out* 2>/dev/null), stderr: $(show dvseq.err)"
for kind in avi dv; do
    dvseq --salvage -o "salvaged_$kind.dv" "zeroed.$kind" || fail not_dv "--salvage $kind: exit code $dvseq_exit: $(show dvseq.err)"
    grep -q "salvage: clip 1 (.*zeroed.$kind) holds no DV frame at frame 45, after 45 of 50 frames: 5 frames lost, frames 45 to 49" dvseq.err ||
        fail not_dv "--salvage $kind: no word of the loss: $(show dvseq.err)"
    cmp -s before_zeros.dv "salvaged_$kind.dv" || fail not_dv "--salvage $kind: the output is not the 45 DV frames"
done
passed && echo "ok   not_dv: frames that are not DV told by --info and --json, named without --salvage, left behind with it"

# A clip without a whole frame is left out under --salvage, whatever its kind: raw DV shorter
# than a frame, a type-2 AVI and a type-1 AVI cut inside their first frame.
begin_case
head -c 1000 capture.dv >tiny.dv
head -c 100000 type2_2.avi >tiny2.avi
head -c 20000 capture.avi >tiny1.avi
dvseq --salvage -o left.dv s1.avi tiny.dv tiny2.avi tiny1.avi || fail no_whole_frame "exit code $dvseq_exit: $(show dvseq.err)"
for clip in tiny.dv tiny2.avi tiny1.avi; do
    grep -q "salvage: .*$clip.*left out" dvseq.err || fail no_whole_frame "$clip is not left out by name: $(show dvseq.err)"
done
cmp -s s1.dv left.dv || fail no_whole_frame "the output is not the one whole clip"
passed && echo "ok   no_whole_frame: raw, type-2 and type-1 clips without a whole frame left out under --salvage"

finish
