#!/bin/sh
# The archivist's runs end to end, on transfers made from one stamped recording (timecode and
# recording date and time set by ffmpeg's DV writer, noise for sound so that no two frames
# sound alike) by planting the format's own damage marks at known frames and blocks: --info and
# --frames must count exactly what was planted.
#   dvseq_archive.sh WINE_BENCH PREFIX BIN_DIR WORK_DIR FFMPEG SOURCE_DIR
set -eu

. "$(dirname "$0")/dvseq_check_lib.sh"
start_check "$@"
plant="python3 $6/tests/support/plant_dv_damage.py"
show() { tr '\\' '/' <"$1"; }

"$ffmpeg" -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 \
    -f lavfi -i anoisesrc=sample_rate=48000:amplitude=0.3:seed=5 -t 2 -target pal-dv \
    -timecode 10:00:00:00 -metadata creation_time=2005-06-01T12:00:00Z source.dv

# One transfer with every kind of mark: frame 3 two concealed video blocks and one the deck
# left, frame 4 three error samples in two audio blocks, frame 5 a zeroed block, frame 6 a
# blank audio pack, frames 10 and 11 concealed blocks and a garbled one, frame 20 no DV at all.
$plant source.dv damaged.dv 3:sta:0:0:2 3:sta:1:10:2 3:sta:5:20:F 4:sample:0:0:0 4:sample:0:0:5 \
    4:sample:11:8:35 5:zero:2:40 6:nopack:0:3 10:sta:3:3:A 11:sta:4:4:A 11:garble:6:77 20:notdv:0:0

begin_case
dvseq --info --json damaged.dv || fail info-json "exit code $dvseq_exit: $(show dvseq.err)"
checked=$(python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))["clips"][0]["damage"]
want = {"frames": 7, "video_concealed_blocks": 4, "video_error_blocks": 1, "audio_error_frames": 2,
        "video_concealed_frames": 3, "video_error_frames": 1, "incoherent_frames": 3, "not_dv_frames": 1,
        "ranges": [[3, 4], [10, 2], [20, 1]], "worst_frame": 20}
bad = {k: (d.get(k), v) for k, v in want.items() if d.get(k) != v}
print(bad or "ok")
' dvseq.out 2>&1) || true
[ "$checked" = ok ] || fail info-json "damage (got, planted): $checked"
passed && echo "ok   info --json: the damage counts are the planted ones"

begin_case
dvseq --info damaged.dv || fail info "exit code $dvseq_exit: $(show dvseq.err)"
for line in "  damage:     7 frames (1810 blocks), the worst frame 20 (1800 blocks)" \
    "    video concealed:     3 frames, 4 blocks" "    video not concealed: 1 frame, 1 block" \
    "    audio errors:        2 frames" "    incoherent:          3 frames (1 not DV at all)" \
    "    damaged frames:      3-6, 10-11, 20"; do
    grep -qxF -- "$line" dvseq.out || fail info "no line '$line' in: $(show dvseq.out)"
done
dvseq --info source.dv || fail info "exit code $dvseq_exit: $(show dvseq.err)"
grep -qxF "  damage:     none in the frames" dvseq.out || fail info "the clean source: $(show dvseq.out)"
passed && echo "ok   info: the damage summary of a damaged transfer, none for the clean source"

# --frames: a line for each damaged frame, by kind, with its own timecode and recording time.
begin_case
dvseq --frames damaged.dv || fail frames "exit code $dvseq_exit: $(show dvseq.err)"
cat >frames.want <<'EOF'
frame 3: timecode 10:00:00:03, recorded 2005-06-01 12:00:00, video concealed 2 (STA 2: 2), video not concealed 1 (STA F: 1)
frame 4: timecode 10:00:00:04, recorded 2005-06-01 12:00:00, audio error samples 3 in 2 blocks
frame 5: timecode 10:00:00:05, recorded 2005-06-01 12:00:00, blocks out of place 1 (1 blank)
frame 6: timecode 10:00:00:06, recorded 2005-06-01 12:00:00, audio blocks without packs 1
frame 10: timecode 10:00:00:10, recorded 2005-06-01 12:00:00, video concealed 1 (STA A: 1)
frame 11: timecode 10:00:00:11, recorded 2005-06-01 12:00:00, video concealed 1 (STA A: 1), blocks out of place 1 (0 blank)
frame 20: not DV
EOF
diff frames.want dvseq.out >frames.diff || fail frames "not the planted frames: $(cat frames.diff)"
dvseq --frames --json damaged.dv:10:5 || fail frames-json "exit code $dvseq_exit: $(show dvseq.err)"
checked=$(python3 -c '
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1])]
got = [(r["frame"], r["timecode"], r["recorded"], r["video_blocks_by_sta"], r["misplaced_blocks"]) for r in rows]
want = [(10, "10:00:00:10", "2005-06-01T12:00:00", {"A": 1}, 0), (11, "10:00:00:11", "2005-06-01T12:00:00", {"A": 1}, 1)]
print("ok" if got == want else got)
' dvseq.out 2>&1) || true
[ "$checked" = ok ] || fail frames-json "frames 10-14: $checked"
passed && echo "ok   frames: a line per damaged frame, by kind; as JSON, one object a line"

# Three transfers of the tape, each of its own kind, start and end, with its own damage: the
# first (raw DV) has frames 0-44, the second (a type-1 AVI) 3-49 without 25, the third (a
# type-2 AVI) 0-49 with 15 twice. Frame 10 is damaged in every transfer but in other blocks
# (only the third shares a block with each), frame 35 in the same block in all three.
$plant source.dv t1.dv --count 45 10:sta:0:0:2 10:sta:3:50:F 20:sample:1:2:3 30:zero:4:70 31:garble:2:5 \
    35:sta:6:6:F 40:notdv:0:0
$plant source.dv t2.dv --first 3 --skip 25 10:sta:5:5:A 20:sta:0:100:F 33:nopack:1:0 35:sta:6:6:F
$plant source.dv t3.dv --repeat 15 10:sta:0:0:4 10:sta:5:5:C 35:sta:6:6:F 46:sta:9:9:E 47:sample:3:3:0
sh "$bench" run "$prefix" "$bin/dvwrap.exe" "$work/t2.dv" "$work/t2.avi" </dev/null
sh "$bench" run "$prefix" "$bin/dvwrap.exe" "$work/t3.dv" "$work/t3-type1.avi" </dev/null
"$ffmpeg" -v error -nostdin -y -i t3-type1.avi -c copy t3.avi

# compare_to_source FILE ALLOWED: FILE's frames (raw DV) against the source's, block by block;
# ALLOWED names the blocks "FRAME:BLOCK" that may differ (damaged in every transfer).
compare_to_source() {
    python3 -c '
import sys
out, src = open(sys.argv[1], "rb").read(), open("source.dv", "rb").read()
allowed = set(sys.argv[2].split()) if len(sys.argv) > 2 else set()
size = 144000
if len(out) != len(src):
    print("%d frames, not %d" % (len(out) // size, len(src) // size)); sys.exit()
bad = ["%d:%d" % (i // 1800, i % 1800) for i in range(len(src) // 80)
       if out[i * 80:(i + 1) * 80] != src[i * 80:(i + 1) * 80] and "%d:%d" % (i // 1800, i % 1800) not in allowed]
print("blocks differ: " + " ".join(bad[:10]) if bad else "ok")
' "$@"
}

begin_case
dvseq --merge --json -o merged.dv t1.dv t2.avi t3.avi || fail merge "exit code $dvseq_exit: $(show dvseq.err)"
# Frame 35's block 6 of video block 6 of sequence 6: 6 * 150 + 7 + 6 = 913.
checked=$(compare_to_source merged.dv "35:913")
[ "$checked" = ok ] || fail merge "the merged copy against the source: $checked"
checked=$(python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
got = [(t["frames"], t["damaged_frames"], t["damaged_blocks"], t["frames_taken_whole"], t["frames_rebuilt_from"], t["blocks_lent"]) for t in d["transfers"]]
want = [(45, 6, 1806, 40, 0, 1), (46, 4, 4, 8, 1, 0), (51, 4, 5, 1, 0, 0)]
top = (d["frames"], d["frames_taken_whole"], d["frames_rebuilt"], d["frames_still_damaged"], d["blocks_still_damaged"],
       [(f["frame"], f["blocks"], f["transfer"], f["transfer_frame"]) for f in d["still_damaged"]])
print("ok" if got == want and top == (50, 49, 1, 1, 1, [(35, 1, 1, 35)]) else (got, top))
' dvseq.out 2>&1) || true
[ "$checked" = ok ] || fail merge "the report (transfers, copy): $checked"
passed && echo "ok   merge: the copy is the source wherever a transfer had a block sound; the report counts what was planted"

begin_case
dvseq --merge -o merged.avi t1.dv t2.avi t3.avi || fail merge-avi "exit code $dvseq_exit: $(show dvseq.err)"
for line in "merged 3 transfers into 50 frames" "    frames:  45, damaged 6 (1806 blocks)" \
    "    gave:    40 frames whole, 1 block to rebuilt frames" "  frames rebuilt:         1" \
    "  frames still damaged:   1 (1 block): 35"; do
    grep -qxF -- "$line" dvseq.out || fail merge-avi "no line '$line' in: $(show dvseq.out)"
done
packet_sums merged.avi | awk '$1 == 0' >avi.sums
packet_sums merged.dv | awk '$1 == 0' >dv.sums
cmp -s avi.sums dv.sums || fail merge-avi "the .avi copy holds other frames than the .dv copy"
dvseq --merge --split-mb 2 -o parts.dv t1.dv t2.avi t3.avi || fail merge-split "exit code $dvseq_exit: $(show dvseq.err)"
cat parts-*.dv >parts.joined
cmp -s parts.joined merged.dv || fail merge-split "the parts joined are not the copy: $(ls parts-*.dv)"
ls .rebuilt* merged.dv.rebuilt* 2>/dev/null | grep -q . && fail merge "the rebuilt frames' file was left behind"
passed && echo "ok   merge: the same copy as a type-1 AVI and in parts; the text report"

# Two transfers whose frames are all taken whole: the choice as a cut list, which plays back to
# the same copy; with frames to rebuild, no cut list.
begin_case
dvseq --merge -o merged23.dv t2.avi t3.avi || fail merge-list "exit code $dvseq_exit: $(show dvseq.err)"
dvseq --merge -o choice.dvcut t2.avi t3.avi || fail merge-list "exit code $dvseq_exit: $(show dvseq.err)"
dvseq -o fromlist.dv -l choice.dvcut || fail merge-list "playing the list: exit code $dvseq_exit: $(show dvseq.err)"
cmp -s fromlist.dv merged23.dv || fail merge-list "the cut list does not play the copy"
checked=$(compare_to_source merged23.dv "10:762 35:913")
[ "$checked" = ok ] || fail merge-list "the copy of two transfers against the source: $checked"
if dvseq --merge -o refused.dvcut t1.dv t2.avi t3.avi; then fail merge-list "a cut list of rebuilt frames was written"; fi
grep -q "rebuilt from the blocks of several transfers" dvseq.err || fail merge-list "the refusal: $(show dvseq.err)"
[ ! -e refused.dvcut ] || fail merge-list "the refused list was written"
passed && echo "ok   merge: a cut list of the transfers when every frame is taken whole, refused otherwise"

# --captions: the recording date and time and timecode of the frames on the output's timeline,
# beside a merged copy, a join with a break, and each part of a split output.
begin_case
dvseq --merge -o merged-c.dv --captions merged.srt t1.dv t2.avi t3.avi || fail captions "exit code $dvseq_exit: $(show dvseq.err)"
printf '1\n00:00:00,000 --> 00:00:01,000\n2005-06-01 12:00:00\n10:00:00:00\n\n2\n00:00:01,000 --> 00:00:02,000\n2005-06-01 12:00:01\n10:00:01:00\n\n' >merged.want
cmp -s merged.want merged.srt || fail captions "the merged copy's captions: $(cat merged.srt)"
cues=$("$(dirname "$ffmpeg")/ffprobe" -v error -show_entries packet=pts_time,duration_time -of csv=p=0 merged.srt | tr '\n' ' ')
[ "$cues" = "0.000000,1.000000 1.000000,1.000000 " ] || fail captions "ffprobe reads the captions as: $cues"
"$ffmpeg" -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 0.4 \
    -target pal-dv -timecode 11:00:00:00 -metadata creation_time=2005-06-01T15:00:00Z other.dv
dvseq -o joined.avi --captions=joined.vtt source.dv:0:10 other.dv || fail captions "exit code $dvseq_exit: $(show dvseq.err)"
printf 'WEBVTT\n\n00:00:00.000 --> 00:00:00.400\n2005-06-01 12:00:00\n10:00:00:00\n\n00:00:00.400 --> 00:00:00.800\n2005-06-01 15:00:00\n11:00:00:00\n\n' >joined.want
cmp -s joined.want joined.vtt || fail captions "the join's captions: $(cat joined.vtt)"
mkdir -p subs
dvseq --merge --split-mb 2 -o cparts.dv --captions subs/cparts.srt t1.dv t2.avi t3.avi || fail captions "exit code $dvseq_exit: $(show dvseq.err)"
[ "$(ls subs)" = "$(printf 'cparts-001.srt\ncparts-002.srt\ncparts-003.srt\ncparts-004.srt')" ] || fail captions "the parts' captions: $(ls subs)"
head -5 subs/cparts-002.srt >part2.head
printf '1\n00:00:00,000 --> 00:00:00,440\n2005-06-01 12:00:00\n10:00:00:14\n\n' >part2.want
cmp -s part2.want part2.head || fail captions "part 2 does not begin at its own frame 14: $(cat part2.head)"
passed && echo "ok   captions: a caption a second and at a break, beside a merge, a join and each part"

finish
