/*
 * Turns the text of a range into a DvNamedRange and converts between times, frame numbers and
 * timecodes. ParseDvNamedRange cuts the text at its first '+' or '-' and hands each side to
 * ReadToken, whose count of ':' and ';' fields decides between timecode and time. The digit
 * readers below it cap the digits they accept, which keeps the 64-bit microsecond sums from
 * overflowing. Failures write *error and return before *range is assigned. The remaining functions
 * are pure arithmetic and share no state with the parser.
 */
#include "avi/dv_named_range.h"

#include <cstdio>
#include <vector>

namespace dvclip {

namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
// About 11 days: far past any tape, and small enough that no sum or product below overflows.
constexpr std::int64_t kLongestTime = 1000000 * kMicrosecondsPerSecond;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whole decimal digits, at most `most` of them, into *value.
bool ReadWhole(const std::string& text, size_t most, std::int64_t* value) {
    // An empty field is refused here, so "1::30" or a leading ':' fails. The digit cap also bounds
    // the multiplication below.
    if (text.empty() || text.size() > most) return false;
    std::int64_t read = 0;
    for (char c : text) {
        if (!IsDigit(c)) return false;
        read = read * 10 + (c - '0');
    }
    *value = read;
    return true;
}

// "SS" or "SS.fraction" into microseconds; digits of the fraction past the sixth are dropped.
bool ReadSeconds(const std::string& text, size_t mostWholeDigits, std::int64_t* microseconds) {
    // Without a point, find gives npos and substr takes the whole text. ".5" leaves an empty whole
    // part, which ReadWhole refuses.
    const size_t point = text.find('.');
    std::int64_t whole = 0;
    if (!ReadWhole(text.substr(0, point), mostWholeDigits, &whole)) return false;
    std::int64_t fraction = 0;
    if (point != std::string::npos) {
        const std::string digits = text.substr(point + 1);
        if (digits.empty()) return false;
        std::int64_t scale = kMicrosecondsPerSecond;
        for (char c : digits) {
            if (!IsDigit(c)) return false;
            // For "12.5" the scale drops to 100000 and the fraction becomes 500000. From the
            // seventh digit on the scale is 0, so the digit adds nothing but must still be a
            // digit.
            scale /= 10;
            fraction += (c - '0') * scale;
        }
    }
    *microseconds = whole * kMicrosecondsPerSecond + fraction;
    return true;
}

// The text split at every ':' (and ';', which *semicolon then reports).
std::vector<std::string> Fields(const std::string& text, bool* semicolon) {
    // Starting with one empty field makes n separators yield n + 1 fields, empty ones included.
    std::vector<std::string> fields(1);
    *semicolon = false;
    for (char c : text) {
        if (c == ':' || c == ';') {
            *semicolon = *semicolon || c == ';';
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// Bad means that *error is already written, so the caller only has to return.
enum class Token { Timecode, Time, Bad };

// One end of a range: a timecode (four fields), or a time: "12.5s", "M:SS[.f]" or "H:MM:SS[.f]".
Token ReadToken(const std::string& text, DvTimecode* timecode, std::int64_t* microseconds, std::string* error) {
    bool semicolon = false;
    const std::vector<std::string> fields = Fields(text, &semicolon);
    if (fields.size() == 4) {
        std::int64_t value[4] = {};
        static const std::int64_t kMost[4] = {23, 59, 59, 29};
        for (size_t i = 0; i < 4; ++i) {
            if (!ReadWhole(fields[i], 2, &value[i]) || value[i] > kMost[i]) {
                *error = "'" + text +
                         "' is no timecode (HH:MM:SS:FF, hours to 23, minutes and seconds to 59, "
                         "frames to 29)";
                return Token::Bad;
            }
        }
        timecode->hours = static_cast<std::uint8_t>(value[0]);
        timecode->minutes = static_cast<std::uint8_t>(value[1]);
        timecode->seconds = static_cast<std::uint8_t>(value[2]);
        timecode->frames = static_cast<std::uint8_t>(value[3]);
        timecode->dropFrame = semicolon;
        return Token::Timecode;
    }
    const char* const kTimeForms = " is no time (write 12.5s, M:SS[.f] or H:MM:SS[.f]; a timecode is HH:MM:SS:FF)";
    if (semicolon) {
        *error = "'" + text + "'" + kTimeForms;
        return Token::Bad;
    }
    std::int64_t time = 0;
    if (fields.size() == 1) {
        // Twelve digits of seconds give just under 10^18 microseconds, which still fits a signed
        // 64-bit value; the kLongestTime check further down then refuses what is too long.
        if (text.size() < 2 || text.back() != 's' || !ReadSeconds(text.substr(0, text.size() - 1), 12, &time)) {
            *error = "'" + text + "'" + kTimeForms;
            return Token::Bad;
        }
    } else if (fields.size() <= 3) {
        std::int64_t seconds = 0, minutes = 0, hours = 0;
        const bool withHours = fields.size() == 3;
        // In M:SS the minutes lead and may pass 59, so "90:00" is an hour and a half. Behind an
        // hours field they are held to 59.
        const std::string& minuteField = fields[withHours ? 1 : 0];
        if (!ReadSeconds(fields.back(), 2, &seconds) || seconds >= 60 * kMicrosecondsPerSecond ||
            !ReadWhole(minuteField, withHours ? 2 : 6, &minutes) || (withHours && minutes > 59) ||
            (withHours && !ReadWhole(fields[0], 5, &hours))) {
            *error = "'" + text + "'" + kTimeForms;
            return Token::Bad;
        }
        // "1:02:03.5" gives (3600 + 120) * 1000000 + 3500000 = 3723500000.
        time = (hours * 3600 + minutes * 60) * kMicrosecondsPerSecond + seconds;
    } else {
        *error = "'" + text + "'" + kTimeForms;
        return Token::Bad;
    }
    if (time > kLongestTime) {
        *error = "'" + text + "' lies past any recording";
        return Token::Bad;
    }
    *microseconds = time;
    return Token::Time;
}

}  // namespace

bool ParseDvNamedRange(const std::string& text, DvNamedRange* range, std::string* error) {
    // Neither sign can occur inside a valid timecode or time, so the first one ends the start. A
    // second sign lands in endText and is refused there as a non-digit.
    const size_t separator = text.find_first_of("+-");
    const std::string startText = text.substr(0, separator);
    if (startText.empty()) {
        *error = "the range '" + text + "' has no start";
        return false;
    }
    // Filled locally, so a failure at the end part leaves the caller's *range as it was. Its
    // default end, ClipEnd, stands when no separator follows.
    DvNamedRange read;
    const Token start = ReadToken(startText, &read.in, &read.startMicroseconds, error);
    if (start == Token::Bad) return false;
    read.kind = start == Token::Timecode ? DvNamedRange::Kind::Timecode : DvNamedRange::Kind::Time;
    if (separator == std::string::npos) {
        *range = read;
        return true;
    }

    const bool isLength = text[separator] == '+';
    const std::string endText = text.substr(separator + 1);
    if (endText.empty()) {
        *error =
            "the range '" + text + "' has no " + (isLength ? "length" : "end") + " after its '" + text[separator] + "'";
        return false;
    }
    DvTimecode endTimecode;
    std::int64_t endTime = 0;
    const Token end = ReadToken(endText, &endTimecode, &endTime, error);
    if (end == Token::Bad) return false;
    if (isLength) {
        // A length may follow either kind of start: "10:00:05:00+30s" keeps Kind::Timecode and
        // still puts 30000000 in endMicroseconds.
        if (end != Token::Time) {
            *error = "the length '" + endText + "' is no time (write 30s, M:SS or H:MM:SS)";
            return false;
        }
        if (endTime == 0) {
            *error = "the range '" + text + "' has a length of 0";
            return false;
        }
        read.end = DvNamedRange::End::Length;
        read.endMicroseconds = endTime;
    } else {
        if (end != start) {
            *error = "the range '" + text + "' runs from a " + (start == Token::Timecode ? "timecode" : "time") +
                     " to a " + (end == Token::Timecode ? "timecode" : "time") + "; name both ends alike";
            return false;
        }
        read.end = DvNamedRange::End::Out;
        if (end == Token::Timecode) {
            read.out = endTimecode;
        } else {
            // An equal end is refused too, since an out time is not played and the range would
            // hold nothing.
            if (endTime <= read.startMicroseconds) {
                *error = "the range '" + text + "' ends before it starts";
                return false;
            }
            read.endMicroseconds = endTime;
        }
    }
    *range = read;
    return true;
}

std::uint64_t DvFrameNearestTime(std::int64_t microseconds, std::uint32_t rateNumerator,
                                 std::uint32_t rateDenominator) {
    if (microseconds <= 0 || rateDenominator == 0) return 0;
    // Within kLongestTime the product stays far below 2^63 for any DV rate.
    const std::uint64_t scaled = static_cast<std::uint64_t>(microseconds) * rateNumerator;
    const std::uint64_t perFrame = std::uint64_t{rateDenominator} * kMicrosecondsPerSecond;
    // Adding half a frame before the division rounds to the nearest start. At 30000/1001, 12.5 s
    // is 374.625 frames and gives 375.
    return (scaled + perFrame / 2) / perFrame;
}

std::string DvTimecodeText(const DvTimecode& timecode) {
    // Four fields of up to three digits, three separators and the terminator come to exactly 16.
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", unsigned{timecode.hours}, unsigned{timecode.minutes},
                  unsigned{timecode.seconds}, timecode.dropFrame ? ';' : ':', unsigned{timecode.frames});
    return text;
}

DvTimecode DvTimecodeOfFrameNumber(std::uint64_t number, bool dropFrame, DvSystem system) {
    // Only 525/60 skips numbers, so for 625/50 the flag is ignored and the result carries no
    // drop-frame mark.
    const bool drop = dropFrame && system == DvSystem::Ntsc525;
    const std::uint32_t perSecond = system == DvSystem::Pal625 ? 25 : 30;
    std::uint64_t n = number % DvTimecodeFramesPerDay(drop, system);
    if (drop) {
        // Every ten minutes hold 17982 frame numbers: the first minute all 1800, each of the
        // other nine 1798 (numbers 0 and 1 skipped). Put the skipped numbers back.
        constexpr std::uint64_t kPerTenMinutes = 17982, kPerMinute = 1798;
        const std::uint64_t tens = n / kPerTenMinutes, within = n % kPerTenMinutes;
        // Each full ten minutes skipped 9 * 2 = 18 numbers. Number 1800 is the first of minute
        // one: 2 is added, and 1802 reads 00:01:00;02. Number 17982 has tens 1 and within 0,
        // becomes 18000 and reads 00:10:00;00.
        n += 18 * tens + (within >= 1800 ? 2 * ((within - 1800) / kPerMinute + 1) : 0);
    }
    DvTimecode timecode;
    // With the skipped numbers back in, n runs at a full 30 or 25 per second, so plain division
    // serves both counts.
    timecode.frames = static_cast<std::uint8_t>(n % perSecond);
    timecode.seconds = static_cast<std::uint8_t>(n / perSecond % 60);
    timecode.minutes = static_cast<std::uint8_t>(n / perSecond / 60 % 60);
    timecode.hours = static_cast<std::uint8_t>(n / perSecond / 3600 % 24);
    timecode.dropFrame = drop;
    return timecode;
}

bool SameTimecode(const DvTimecode& a, const DvTimecode& b) {
    return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds && a.frames == b.frames;
}

}  // namespace dvclip
