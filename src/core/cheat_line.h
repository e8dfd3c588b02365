// The cheat record and the two line formats.
//
// An old cheat line holds six or seven colon-separated fields,
//   name:cpu:address:data:type:description[:comment]
// with cpu and type in decimal and data in hexadecimal. ParseCheatLine
// reads one into the record; WriteCheatLine writes the record as a new
// cheat line,
//   :name:TTTTTTTT:address:DD:EEEEEEEE:description[:comment]
// with the type word and the extended word as eight hexadecimal digits.
// The record's texts are views into the line being converted; its numbers
// carry over to the next line when a field holds no number.

#ifndef UPCHEAT_CHEAT_LINE_H_
#define UPCHEAT_CHEAT_LINE_H_

#include <cstdint>
#include <string_view>

#include "text_stream.h"

namespace upcheat {

struct CheatRecord {
  std::string_view name;
  int32_t cpu = 0;
  int32_t data = 0;
  uint32_t extended = 0;
  int32_t type = 0;  // the old type number, then the new type word
  std::string_view description;
  std::string_view comment;
};

// Reads a formatted-scan integer (base 10 or 16) from the start of `field`:
// leading white space, an optional sign, for base 16 an optional 0x, then
// digits up to the first non-digit, kept modulo 2^32. Returns false, leaving
// `value` alone, when there is no digit.
bool ScanInteger(std::string_view field, int base, int32_t& value);

// Fills `cheat` and `addressText` from an old cheat line. Returns false,
// touching nothing, when the line has fewer than six fields.
bool ParseCheatLine(std::string_view line, CheatRecord& cheat,
                    std::string_view& addressText);

// The same for any line, split window by window: ParseCheatLine takes
// this way for all but the usual line (under 64 bytes, fields non-empty).
bool ParseAnyCheatLine(std::string_view line, CheatRecord& cheat,
                       std::string_view& addressText);

void WriteCheatLine(TextWriter& output, const CheatRecord& cheat,
                    std::string_view addressText);

}  // namespace upcheat

#endif  // UPCHEAT_CHEAT_LINE_H_
