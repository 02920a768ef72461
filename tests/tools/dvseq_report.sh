#!/bin/sh
# dvseq --report as a person looks at it: a capture of three recordings (scenes) with damage
# planted at known frames, and an NTSC 16:9 clip beside it, written into one page; the page is
# self-contained (no script, nothing from the network), and a real browser (headless Chromium)
# renders it: a screenshot, kept beside the work folder in the build tree, shows the page and its
# red damage marks, and the rendered page has every scene row's three pictures loaded with a size
# and the tape map's damage marks where the damaged frames lie along the bar. Skipped (77) only
# when no Chromium is installed.
#   dvseq_report.sh WINE_BENCH PREFIX BIN_DIR WORK_DIR FFMPEG
set -eu

. "$(dirname "$0")/dvseq_check_lib.sh"
start_check "$@"
screenshot="$work-screenshot.png"
rm -f "$screenshot"

# Three recordings of 25, 40 and 35 frames, their timecodes apart, joined as one capture.
record() {
    "$ffmpeg" -v error -nostdin -y -f lavfi -i "$2=size=720x576:rate=25" -f lavfi -i sine=sample_rate=48000 \
        -t "$3" -target pal-dv -timecode "$4" -metadata creation_time="$5" "$1.dv"
}
record r1 testsrc2 1 10:00:00:00 2004-07-15T14:30:00Z
record r2 mandelbrot 1.6 11:00:00:00 2004-07-15T15:10:00Z
record r3 smptebars 1.4 12:00:00:00 2004-07-16T09:00:00Z
cat r1.dv r2.dv r3.dv >capture.dv
"$ffmpeg" -v error -nostdin -y -f lavfi -i "testsrc=size=720x480:rate=30000/1001" -f lavfi -i sine=sample_rate=48000 \
    -t 0.4004 -target ntsc-dv -aspect 16:9 wide.dv
# The damage a deck marks: frames 60-64 with 40 video blocks of errors it left (STA F) in each
# DIF sequence, frame 90 with 10 blocks it concealed (STA 2).
python3 - capture.dv <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
def mark(frame, sta, blocks):
    for sequence in range(12):
        video = 0
        for block in range(150):
            at = frame * 144000 + sequence * 12000 + block * 80
            if data[at] >> 5 == 4:
                if video < blocks:
                    data[at + 3] = sta << 4 | data[at + 3] & 0x0F
                video += 1
for frame in range(60, 65):
    mark(frame, 0xF, 40)
mark(90, 0x2, 10)
open(sys.argv[1], 'wb').write(data)
PY

begin_case
dvseq --report report.html capture.dv wide.dv || fail report "exit code $dvseq_exit: $(cat dvseq.err)"
grep -q "4 scenes of 2 clips" dvseq.out || fail report "dvseq says: $(cat dvseq.out)"
if passed; then
    for word in '<script' 'http:' 'https:' '<link' '@import' 'url('; do
        ! grep -qi "$word" report.html || fail report "the page holds '$word': it is to need no script and no network"
    done
    images=$(grep -o '<img' report.html | wc -l)
    data_images=$(grep -o '<img [^>]*src="data:image/jpeg;base64,' report.html | wc -l)
    [ "$images" -eq 12 ] && [ "$data_images" -eq 12 ] ||
        fail report "$images pictures, $data_images of them inside the page: 3 for each of 4 scenes wanted"
fi
passed && echo "ok   report: one self-contained page of 4 scenes, $(wc -c <report.html) bytes"

chromium=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$chromium" ]; then
    echo "skip browser: no chromium installed (scripts/install-deps.sh installs it)"
    finish
    exit 77
fi
# A browser of its own: a fresh profile, nothing fetched or started beside the page.
browser() {
    sandbox=
    [ "$(id -u)" -eq 0 ] && sandbox=--no-sandbox
    rm -rf "$work/profile"
    # shellcheck disable=SC2086
    "$chromium" --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
        --disable-component-update --disable-sync $sandbox --user-data-dir="$work/profile" "$@" 2>>"$work/browser.err"
}

begin_case
browser --window-size=1280,1400 --hide-scrollbars --screenshot="$screenshot" "file://$work/report.html" >/dev/null ||
    fail screenshot "chromium failed: $(tail -3 browser.err)"
if passed; then
    "$ffmpeg" -v error -nostdin -y -i "$screenshot" -f rawvideo -pix_fmt rgb24 screenshot.rgb
    size=$("$(dirname "$ffmpeg")/ffprobe" -v error -show_entries stream=width,height -of csv=s=x:p=0 "$screenshot")
    # The page renders: not one colour, with the tape map's red damage marks among it.
    verdict=$(python3 - screenshot.rgb <<'PY'
import sys
pixels = open(sys.argv[1], 'rb').read()
colours = set(pixels[i:i + 3] for i in range(0, len(pixels), 3 * 7))
red = sum(1 for i in range(0, len(pixels), 3) if pixels[i] > 180 and pixels[i + 1] < 40 and pixels[i + 2] < 60)
print("ok" if len(colours) > 500 and red > 100 else "%d colours, %d red pixels" % (len(colours), red))
PY
)
    [ "$size" = 1280x1400 ] || fail screenshot "the screenshot is $size"
    [ "$verdict" = ok ] || fail screenshot "the screenshot shows no rendered page with damage marks: $verdict"
fi
passed && echo "ok   screenshot: the page rendered by chromium, in $screenshot"

# The rendered page, measured by a script of the test in a page around the report's: every
# picture loaded with its natural size, and where each damage mark is drawn along its bar.
begin_case
cat >check.html <<'HTML'
<!DOCTYPE html><html><body style="margin:0">
<iframe id="report" src="report.html" style="border:0;width:1280px;height:1400px"></iframe>
<script>
document.getElementById("report").onload = function () {
  var page = this.contentDocument, out = {rows: [], maps: []};
  page.querySelectorAll("tr.scene-row").forEach(function (row) {
    out.rows.push(Array.prototype.map.call(row.querySelectorAll("img"), function (img) {
      return [img.complete, img.naturalWidth, img.naturalHeight];
    }));
  });
  page.querySelectorAll("svg.map").forEach(function (map) {
    var scenes = map.querySelectorAll("rect.scene"), first = scenes[0].getBoundingClientRect(),
        last = scenes[scenes.length - 1].getBoundingClientRect(), left = first.left, width = last.right - first.left;
    out.maps.push({first: +map.dataset.firstFrame, frames: +map.dataset.frames, scenes: scenes.length,
      damage: Array.prototype.map.call(map.querySelectorAll("rect.damage"), function (mark) {
        var box = mark.getBoundingClientRect();
        return {first: +mark.dataset.firstFrame, last: +mark.dataset.lastFrame,
                from: (box.left - left) / width, to: (box.right - left) / width};
      })});
  });
  var result = document.createElement("pre");
  result.id = "result";
  result.textContent = JSON.stringify(out);
  document.body.appendChild(result);
};
</script></body></html>
HTML
browser --allow-file-access-from-files --virtual-time-budget=10000 --dump-dom "file://$work/check.html" >dom.html ||
    fail dom "chromium failed: $(tail -3 browser.err)"
verdict=$(python3 - dom.html <<'PY' 2>&1
import html, json, re, sys
found = re.search(r'<pre id="result">(.*?)</pre>', open(sys.argv[1]).read(), re.S)
assert found, "the check page left no result"
out = json.loads(html.unescape(found.group(1)))
assert len(out["rows"]) == 4, "%d scene rows" % len(out["rows"])
for number, row in enumerate(out["rows"], 1):
    assert len(row) == 3 and all(c and w > 0 and h > 0 for c, w, h in row), "row %d: pictures %s" % (number, row)
capture, wide = out["maps"]
assert (capture["first"], capture["frames"], capture["scenes"]) == (0, 100, 3), capture
assert wide["damage"] == [] and wide["scenes"] == 1, wide
marks = [(m["first"], m["last"]) for m in capture["damage"]]
assert marks == [(60, 64), (90, 90)], "damage marks %s" % marks
# Along the bar: frames 60-64 are 60% to 65% of 100 frames; frame 90 is 90% to 91%.
for mark, (start, end) in zip(capture["damage"], [(0.60, 0.65), (0.90, 0.91)]):
    assert abs(mark["from"] - start) < 0.004 and abs(mark["to"] - end) < 0.004, "mark %s drawn at %s" % ((start, end), mark)
print("ok")
PY
)
[ "$verdict" = ok ] || fail dom "$verdict"
passed && echo "ok   browser: 4 scene rows of 3 loaded pictures each, damage drawn at frames 60-64 and 90 of 100"

# The damage counts of the rows: 5 frames in scene 2 (frames 25-64), 1 in scene 3.
begin_case
counts=$(grep -o 'class="damage-count[^"]*" data-frames="[0-9]*"' report.html | sed 's/.*data-frames="//; s/"//' | tr '\n' ' ')
[ "$counts" = "0 5 1 0 " ] || fail counts "damaged frames by scene: $counts, not 0 5 1 0"
grep -q '<b>5 frames</b><br>blocks: 2400 in error' report.html || fail counts "scene 2 does not count 5 x 12 x 40 = 2400 error blocks"
grep -q '<b>1 frame</b><br>blocks: 120 concealed' report.html || fail counts "scene 3 does not count 12 x 10 = 120 concealed blocks"
passed && echo "ok   damage counts: by scene as planted"

finish
