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

finish
