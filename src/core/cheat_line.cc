#include "cheat_line.h"

#include <algorithm>
#include <array>
#include <string>

#include "byte_scan.h"

namespace upcheat {

namespace {

const size_t kUsedFields = 7;
const signed char kNoDigit = 99;

// The value of every byte as a hexadecimal digit, kNoDigit for the rest.
const std::array<signed char, 256> kDigitValue = [] {
  std::array<signed char, 256> value;
  value.fill(kNoDigit);
  for (size_t i = 0; i < 10; ++i) value['0' + i] = static_cast<signed char>(i);
  for (size_t i = 0; i < 6; ++i) {
    value['a' + i] = static_cast<signed char>(10 + i);
    value['A' + i] = static_cast<signed char>(10 + i);
  }
  return value;
}();

uint32_t DigitValue(char c) {
  return static_cast<uint32_t>(kDigitValue[static_cast<unsigned char>(c)]);
}

bool IsScanSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A field as found; left uninitialized until found, as it is on every line.
struct Field {
  const char* begin;
  const char* end;
  std::string_view view() const {
    return std::string_view(begin, static_cast<size_t>(end - begin));
  }
};

// Room for the fields kept plus all that one window of 64 bytes can add.
const size_t kFieldRoom = kUsedFields + 32;

// Splits `line` into its fields, maximal runs of non-colons; returns how
// many it found, at least the first kUsedFields when there are that many.
// The colons come from a bit mask of each 64 bytes, and the count is only
// checked between windows.
size_t SplitFields(std::string_view line, Field (&fields)[kFieldRoom]) {
  const char* text = line.data();
  const char* end = text + line.size();
  const char* field = text;  // where the current field begins
  Field* out = fields;
  for (const char* window = text; window < end && out < fields + kUsedFields;
       window += 64) {
    uint64_t colons =
        ColonMask(window, std::min<size_t>(static_cast<size_t>(end - window), 64));
    for (; colons != 0; colons &= colons - 1) {
      const char* colon = window + static_cast<unsigned>(__builtin_ctzll(colons));
      *out = Field{field, colon};
      if (colon > field) ++out;  // runs of colons count as one
      field = colon + 1;
    }
  }
  if (end > field && out < fields + kUsedFields) *out++ = Field{field, end};
  return static_cast<size_t>(out - fields);
}

// The line feed that ends the line belongs to the last field read.
std::string_view WithoutLineFeed(std::string_view field) {
  if (!field.empty() && field.back() == '\n') field.remove_suffix(1);
  return field;
}

// At least two digits, as many as the value needs.
char* PutHex2(char* out, uint32_t value) {
  if (value <= 0xFF) return PutHexByte(out, value);
  int digits = 3;
  while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
  for (int i = digits - 1; i >= 0; --i)
    *out++ = kHexPairs.digits[2 * ((value >> (4 * i)) & 0xF) + 1];
  return out;
}

}  // namespace

namespace {

// The numbers are scanned in fields that a colon ends. The colon stops
// every step of the scan (it is no space, sign, x or digit), so no step
// looks for the end of the field.

// Adds the digits from p + 1 on to `number`, the value of the digit at p.
template <uint32_t kBase>
uint32_t MoreDigits(const char* p, uint32_t number) {
  uint32_t digit = DigitValue(p[1]);
  if (digit >= kBase) return number;
  number = number * kBase + digit;
  digit = DigitValue(p[2]);
  if (digit >= kBase) return number;
  number = number * kBase + digit;
  for (p += 2; (digit = DigitValue(*++p)) < kBase;) number = number * kBase + digit;
  return number;
}

// The whole scan, for a field that does not begin with a digit: white
// space, a sign and for base 16 a 0x prefix may come first.
template <uint32_t kBase>
[[gnu::noinline]] bool ScanNumberAfterPrefix(const char* p, int32_t& value) {
  while (IsScanSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (kBase == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16)
    p += 2;
  uint32_t number = DigitValue(*p);
  if (number >= kBase) return false;
  number = MoreDigits<kBase>(p, number);
  value = static_cast<int32_t>(negative ? 0u - number : number);
  return true;
}

// A formatted scan of one integer from the field at `p`, which a colon
// ends. Most fields begin with a digit; in base 16 a 0 with an x or X
// after it may begin a 0x prefix (the byte after a digit is at most the
// colon).
template <uint32_t kBase>
inline bool ScanNumber(const char* p, int32_t& value) {
  uint32_t number = DigitValue(*p);
  if (number >= kBase || (kBase == 16 && number == 0 && (p[1] | 0x20) == 'x'))
    return ScanNumberAfterPrefix<kBase>(p, value);
  value = static_cast<int32_t>(MoreDigits<kBase>(p, number));
  return true;
}

}  // namespace

// Not on the line loop's path: the field gets the colon that the scan
// stops at.
bool ScanInteger(std::string_view field, int base, int32_t& value) {
  std::string ended(field);
  ended += ':';
  return base == 16 ? ScanNumber<16>(ended.data(), value)
                    : ScanNumber<10>(ended.data(), value);
}

namespace {

// Fills the record from the fields of a line that has at least six.
[[gnu::always_inline]] inline void FillRecord(const Field* fields, size_t count,
                                              CheatRecord& cheat,
                                              std::string_view& addressText) {
  cheat.name = fields[0].view();
  ScanNumber<10>(fields[1].begin, cheat.cpu);  // fields 1 to 4 end at a colon
  addressText = fields[2].view();
  ScanNumber<16>(fields[3].begin, cheat.data);
  ScanNumber<10>(fields[4].begin, cheat.type);
  cheat.description = WithoutLineFeed(fields[5].view());
  cheat.comment =
      count >= kUsedFields ? WithoutLineFeed(fields[6].view()) : std::string_view();
  cheat.extended = 0xFFFFFFFF;
}

// The usual line: under 64 bytes, its fields all non-empty, so that single
// colons separate them; `ends` has a bit at each colon and at the end.
bool HasSixPlainFields(uint64_t ends) {
  if ((ends & (ends << 1 | 1)) != 0) return false;  // an empty field
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) ends &= ends - 1;
  return ends != 0;
}

}  // namespace

// Any line: the fields are split window by window.
[[gnu::noinline]] bool ParseAnyCheatLine(std::string_view line, CheatRecord& cheat,
                                         std::string_view& addressText) {
  Field fields[kFieldRoom];
  size_t count = SplitFields(line, fields);
  if (count < 6) return false;
  FillRecord(fields, count, cheat, addressText);
  return true;
}

// A plain line's fields end at its colons and at its end, so they come
// straight from its colon mask.
bool ParseCheatLine(std::string_view line, CheatRecord& cheat,
                    std::string_view& addressText) {
  const char* text = line.data();
  size_t size = line.size();
  if (size == 0 || size >= 64) return ParseAnyCheatLine(line, cheat, addressText);
  uint64_t ends = ColonMask(text, size) | uint64_t{1} << size;
  if (!HasSixPlainFields(ends)) return ParseAnyCheatLine(line, cheat, addressText);
  Field fields[kUsedFields];
  const char* begin = text;
#pragma GCC unroll 6
  for (size_t i = 0; i < 6; ++i) {
    const char* end = text + __builtin_ctzll(ends);
    ends &= ends - 1;
    fields[i] = Field{begin, end};
    begin = end + 1;
  }
  if (ends != 0) fields[6] = Field{begin, text + __builtin_ctzll(ends)};
  FillRecord(fields, ends != 0 ? 7 : 6, cheat, addressText);
  return true;
}

namespace {

// A line too long to build in place: the same text, field by field.
[[gnu::noinline, gnu::cold]] void WriteLongCheatLine(TextWriter& output,
                                                     const CheatRecord& cheat,
                                                     std::string_view addressText) {
  char words[16 + kLinePadding];
  PutHexWords(words, static_cast<uint32_t>(cheat.type), words + 8, cheat.extended);
  char data[8 + kLinePadding];
  char* data_end = PutHex2(data, static_cast<uint32_t>(cheat.data));
  const std::string_view parts[] = {
      ":", cheat.name,
      ":", std::string_view(words, 8),
      ":", addressText,
      ":", std::string_view(data, static_cast<size_t>(data_end - data)),
      ":", std::string_view(words + 8, 8),
      ":", cheat.description};
  for (std::string_view part : parts) output.Write(part);
  if (!cheat.comment.empty()) {
    output.Write(":");
    output.Write(cheat.comment);
  }
  output.Write("\n");
}

}  // namespace

// The fields hold no line feed (the reader strips the one that ends the
// line), so the line is built in place in the output.
void WriteCheatLine(TextWriter& output, const CheatRecord& cheat,
                    std::string_view addressText) {
  const size_t kFixed = 32;  // colons and hexadecimal words
  size_t size = kFixed + cheat.name.size() + addressText.size() +
                cheat.description.size() + cheat.comment.size();
  if (size > kLongLine) return WriteLongCheatLine(output, cheat, addressText);
  char* out = output.Room(size);
  *out++ = ':';
  out = CopyPadded(out, cheat.name);
  *out++ = ':';
  char* type_word = out;
  out += 8;
  *out++ = ':';
  out = CopyPadded(out, addressText);
  *out++ = ':';
  out = PutHex2(out, static_cast<uint32_t>(cheat.data));
  *out++ = ':';
  char* extended_word = out;
  out += 8;
  *out++ = ':';
  out = CopyPadded(out, cheat.description);
  if (!cheat.comment.empty()) {
    *out++ = ':';
    out = CopyPadded(out, cheat.comment);
  }
  // Last, as the copies may spill over the places of the words.
  PutHexWords(type_word, static_cast<uint32_t>(cheat.type), extended_word,
              cheat.extended);
  output.EndLine(out);
}

}  // namespace upcheat
