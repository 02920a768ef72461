#!/bin/sh
# A clip that admission takes but whose frames cannot all be read is told of in the file's own
# terms: which frame of which clip, and why - the file ends inside the frame, it holds fewer frame
# chunks than its header counts, a chunk claims more bytes than the file holds (and which chunk's
# damaged size led the walk there). One row a kind of damage, each run as a cut (-o out.dv),
# refused before it plays or failing as it plays, and as --info, with the words each must print.
#   dvseq_read_failures.sh WINE_BENCH PREFIX BIN_DIR WORK_DIR FFMPEG
set -eu

. "$(dirname "$0")/dvseq_check_lib.sh"
start_check "$@"

make_clip clean pal 0.4 testsrc 1000

# damage KIND N IN OUT: OUT is IN with damage of KIND at frame N of its one DV stream, the chunks
# found by walking the file; prints the byte offset the damage names (see each kind).
#   cut        the file ends 1,000 bytes into frame N's data (offset: that data)
#   length     the stream header counts N frames (offset: none)
#   size       frame N's chunk claims 1,000 bytes and its first DIF block is zeros, so that nothing
#              shows it is a frame (offset: its header)
damage() {
    python3 - "$@" <<'EOF'
import struct, sys
kind, n, source, target = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
data = bytearray(open(source, 'rb').read())
frames, strh = [], None
def walk(at, end):
    global strh
    while at + 8 <= end:
        cid, size = data[at:at + 4], struct.unpack_from('<I', data, at + 4)[0]
        if cid in (b'RIFF', b'LIST'):
            walk(at + 12, at + 8 + size)
        elif cid == b'strh' and strh is None:
            strh = at + 8
        elif size in (120000, 144000):
            frames.append(at)
        at += 8 + size + (size & 1)
walk(0, len(data))
header = frames[n] if n < len(frames) else None
if kind == 'cut':
    data = data[:header + 8 + 1000]
    print(header + 8)
elif kind == 'length':
    struct.pack_into('<I', data, strh + 32, n)
elif kind == 'size':
    struct.pack_into('<I', data, header + 4, 1000)
    data[header + 8:header + 88] = bytes(80)
    print(header)
open(target, 'wb').write(data)
EOF
}

# Each row: NAME|KIND|N|words of the cut's failure|words of --info's damage line. In the words,
# @ stands for the offset damage printed and % for the clip's path as dvseq names it.
cases='cut_inside_a_frame|cut|6|clip 1 (%) is cut short: its file holds 6 of the 10 frames asked for (frames 6 to 9 are missing: the file ends inside the frame: its data starts at byte @, and the file ends at byte|the file ends after 6 whole frames: frames 6 to 9 are missing (the file ends inside the frame: its data starts at byte @
header_counts_more_frames|length|12|clip 1 (%) is cut short: its file holds 10 of the 12 frames asked for (frames 10 to 11 are missing: the file holds no frame 10: its frame chunks end before it)|the file ends after 10 whole frames: frames 10 to 11 are missing (the file holds no frame 10: its frame chunks end before it)
chunk_size_damaged|size|4|frame 4 of clip 1 (%) cannot be read: the chunk at byte|frames 4 to 9 are missing (the chunk at byte'
# The chunk whose size was damaged is named as the cause, in the cut as in --info.
size_words="or the chunk at byte @ ('00__', 1000 bytes), which the walk stepped over to get there, has a damaged size"

# Read from a here-document, not a pipe: the loop must run in this shell, so that its failures count.
while IFS='|' read -r name kind n cut_words info_words; do
    begin_case
    offset=$(damage "$kind" "$n" clean.avi "$name.avi")
    clip_path=$(printf '%s' "$work/$name.avi" | sed 's|/|\\|g; s|^|Z:|')
    for words_var in cut_words info_words; do
        eval "words=\$$words_var"
        words=$(printf '%s' "$words" | sed "s|@|$offset|g")
        eval "$words_var=\$words"
    done
    if dvseq -q -o "$name.dv" "$name.avi"; then
        fail "$name" "the cut did not fail"
    else
        # The path as dvseq prints it, in place of %.
        printf '%s\n' "$cut_words" | CLIP_PATH=$clip_path awk '{ i = index($0, "%"); print (i ? substr($0, 1, i - 1) ENVIRON["CLIP_PATH"] substr($0, i + 1) : $0) }' >want.txt
        grep -qF -f want.txt dvseq.err || fail "$name" "the cut says: $(cat dvseq.err); expected: $(cat want.txt)"
    fi
    if [ "$kind" = size ]; then
        grep -qF "$(printf '%s' "$size_words" | sed "s|@|$offset|g")" dvseq.err ||
            fail "$name" "the cut does not name the chunk of the damaged size: $(cat dvseq.err)"
    fi
    [ ! -e "$name.dv" ] || fail "$name" "an output was left behind"
    if dvseq --info "$name.avi"; then
        grep -qF "$info_words" dvseq.out || fail "$name --info" "says: $(cat dvseq.out); expected: $info_words"
    else
        fail "$name --info" "failed: $(cat dvseq.err)"
    fi
    if [ "$kind" = size ]; then
        grep -qF "$(printf '%s' "$size_words" | sed "s|@|$offset|g")" dvseq.out ||
            fail "$name --info" "does not name the chunk of the damaged size: $(cat dvseq.out)"
    fi
    case "$(cat dvseq.out dvseq.err)" in
    *0x80004005*) fail "$name" "a bare failure code is printed: $(cat dvseq.err dvseq.out)" ;;
    esac
done <<CASES
$cases
CASES

finish
