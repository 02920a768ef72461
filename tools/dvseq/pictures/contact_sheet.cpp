/*
 * Lays the scenes out row by row in cells of equal size, each with a picture area above two lines
 * of text. The largest picture sets the size of that area, and smaller ones are centred in it. The
 * sheet is sized from the grid before anything is drawn.
 */
#include "dvseq/pictures/contact_sheet.h"

#include "dvseq/inspect/pack_text.h"
#include "dvseq/pictures/bitmap_font.h"

#include <algorithm>

namespace dvclip {

namespace {

constexpr unsigned kMaxColumns = 6;
constexpr unsigned kMargin = 8;                           // around the sheet and between cells
constexpr unsigned kLabelLines = 2;                       // number and timecode; recording date and time
constexpr unsigned kLeastCellWidth = 19 * kGlyphAdvance;  // "YYYY-MM-DD HH:MM:SS"
constexpr Rgb kBackground = {32, 32, 32};
constexpr Rgb kText = {235, 235, 235};
constexpr Rgb kNoPicture = {96, 96, 96};

}  // namespace

// Needs at least as many pictures as scenes, since both are indexed by scene number.
RgbImage DrawContactSheet(const std::vector<Scene>& scenes, const std::vector<RgbImage>& pictures) {
    unsigned pictureWidth = 0, pictureHeight = 0;
    for (const RgbImage& picture : pictures) {
        pictureWidth = std::max(pictureWidth, picture.Width());
        pictureHeight = std::max(pictureHeight, picture.Height());
    }
    if (pictureHeight == 0) pictureWidth = 192, pictureHeight = 144;  // no scene has a picture
    // A cell is at least as wide as the longest date line, 19 characters of 6 pixels or 114. This
    // also keeps the unsigned differences taken for centring from going below zero.
    const unsigned cellWidth = std::max(pictureWidth, kLeastCellWidth);
    const unsigned cellHeight = pictureHeight + 4 + kLabelLines * kGlyphHeight;
    const unsigned count = static_cast<unsigned>(scenes.size());
    // With no scenes this still gives one column, which keeps the division for the rows from
    // dividing by zero.
    const unsigned columns = std::max(1u, std::min(kMaxColumns, count));
    // Rounds up: 8 scenes in 6 columns give (8 + 5) / 6 = 2 rows.
    const unsigned rows = std::max(1u, (count + columns - 1) / columns);
    RgbImage sheet(kMargin + columns * (cellWidth + kMargin), kMargin + rows * (cellHeight + kMargin), kBackground);

    for (unsigned i = 0; i < count; ++i) {
        // Scene index 7 in 6 columns lands in column 1 of row 1. With cells 192 wide its left edge
        // is 8 + 1 * (192 + 8) = 208.
        const int left = int(kMargin + i % columns * (cellWidth + kMargin));
        const int top = int(kMargin + i / columns * (cellHeight + kMargin));
        const RgbImage& picture = pictures[i];
        if (picture.Width() == 0) {
            sheet.Fill(left + int(cellWidth - pictureWidth) / 2, top, pictureWidth, pictureHeight, kNoPicture);
        } else {
            sheet.Paste(picture, left + int(cellWidth - picture.Width()) / 2,
                        top + int(pictureHeight - picture.Height()) / 2);
        }
        const Scene& scene = scenes[i];
        const std::string timecode = scene.start.hasTimecode ? TimecodeText(scene.start.timecode) : "--:--:--:--";
        const std::string recorded = scene.start.hasRecorded ? RecordedText(scene.start.recorded) : "no date";
        const int labelTop = top + int(pictureHeight) + 4;
        DrawLabel(&sheet, left, labelTop, "#" + std::to_string(i + 1) + " " + timecode, kText);
        DrawLabel(&sheet, left, labelTop + int(kGlyphHeight), recorded, kText);
    }
    return sheet;
}

}  // namespace dvclip
