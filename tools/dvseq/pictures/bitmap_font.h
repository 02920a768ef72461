// A small built-in font for the words dvseq writes into its pictures (timecodes, dates, scene
// numbers): 5x7 glyphs on a 6x9 cell, digits, capital letters and the punctuation those take.
// A character it does not have is drawn as an open box, so a missing glyph shows.
#pragma once

#include "dvseq/pictures/rgb_image.h"

#include <string>

namespace dvclip {

constexpr unsigned kGlyphAdvance = 6;  // pixels from one character to the next, at size 1
constexpr unsigned kGlyphHeight = 9;   // a line, at size 1

// Draws ASCII text with its top left at (x, y), each glyph pixel as size x size pixels.
void DrawLabel(RgbImage* image, int x, int y, const std::string& text, Rgb colour, unsigned size = 1);

// The width of the text as DrawLabel draws it.
unsigned LabelWidth(const std::string& text, unsigned size = 1);

}  // namespace dvclip
