// The six words of the DVINFO block that a type-1 DV AVI stores as its stream format, gathered
// from an SD DV frame's AAUX and VAUX packs (a type-2 AVI and a raw DV file hold no DVINFO, so it
// is built from their first frame).
#pragma once

#include "avi/dv_info_words.h"
#include "avi/dv_system.h"

#include <cstdint>

namespace dvclip {

// The DVINFO words of a frame of TraitsOf(system).frameSize bytes, system its DvSystemOfFrame.
// They name the system whatever the audio packs hold (NamingSystem).
DvInfoWords DvInfoFromFrame(const std::uint8_t* frame, DvSystem system);

// The words with the 50/60 bit of both AAUX source words and of the VAUX source word set to the
// system: a frame without sound carries no AAUX pack, and its words would otherwise read as
// 525/60 to whoever reads the system there. A source word of 0 (no such pack) becomes a blank
// pack's payload, 0xFF bytes but for that bit, which names no audio mode and so no sound. A type-1 file's own DVINFO goes through it too, so
// that the stream's format names the system its frames have.
DvInfoWords NamingSystem(DvInfoWords words, DvSystem system);

}  // namespace dvclip
