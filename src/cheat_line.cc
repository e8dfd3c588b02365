#include "cheat_line.h"

#include <array>
#include <cstring>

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

int DigitValue(char c) { return kDigitValue[static_cast<unsigned char>(c)]; }

bool IsScanSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Takes the next field from [*rest, end): colons are skipped, then the
// field runs up to the next colon. Returns false when only colons are left.
bool NextField(const char*& rest, const char* end, std::string_view& field) {
  const char* begin = rest;
  while (begin < end && *begin == ':') ++begin;
  if (begin == end) return false;
  const char* stop =
      static_cast<const char*>(std::memchr(begin, ':', static_cast<size_t>(end - begin)));
  if (stop == nullptr) stop = end;
  field = std::string_view(begin, static_cast<size_t>(stop - begin));
  rest = stop;
  return true;
}

// The line feed that ends the line belongs to the last field read.
std::string_view WithoutLineFeed(std::string_view field) {
  if (!field.empty() && field.back() == '\n') field.remove_suffix(1);
  return field;
}

char* PutText(char* out, std::string_view text) {
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

const char kHexDigits[] = "0123456789ABCDEF";

char* PutHex8(char* out, uint32_t value) {
  for (int i = 7; i >= 0; --i) {
    out[i] = kHexDigits[value & 0xF];
    value >>= 4;
  }
  return out + 8;
}

// At least two digits, as many as the value needs.
char* PutHex2(char* out, uint32_t value) {
  if (value > 0xFF) {
    int digits = 3;
    while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
    for (int i = digits - 1; i >= 0; --i) *out++ = kHexDigits[(value >> (4 * i)) & 0xF];
    return out;
  }
  out[0] = kHexDigits[value >> 4];
  out[1] = kHexDigits[value & 0xF];
  return out + 2;
}

}  // namespace

bool ScanInteger(std::string_view field, int base, int32_t& value) {
  const char* p = field.data();
  const char* end = p + field.size();
  while (p < end && IsScanSpace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (base == 16 && end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      DigitValue(p[2]) < 16)
    p += 2;
  const char* first_digit = p;
  uint32_t number = 0;
  for (int digit; p < end && (digit = DigitValue(*p)) < base; ++p)
    number = number * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  if (p == first_digit) return false;
  if (negative) number = 0u - number;
  value = static_cast<int32_t>(number);
  return true;
}

bool ParseCheatLine(std::string_view line, CheatRecord& cheat,
                    std::string_view& addressText) {
  std::string_view fields[kUsedFields];
  const char* rest = line.data();
  const char* end = rest + line.size();
  size_t count = 0;
  while (count < kUsedFields && NextField(rest, end, fields[count])) ++count;
  if (count < 6) return false;
  cheat.name = fields[0];
  ScanInteger(fields[1], 10, cheat.cpu);
  addressText = fields[2];
  ScanInteger(fields[3], 16, cheat.data);
  ScanInteger(fields[4], 10, cheat.type);
  cheat.description = WithoutLineFeed(fields[5]);
  cheat.comment = count == kUsedFields ? WithoutLineFeed(fields[6]) : std::string_view();
  cheat.extended = 0xFFFFFFFF;
  return true;
}

// The fields hold no line feed (the reader strips the one that ends the
// line), so the line is built in place in the output.
void WriteCheatLine(TextWriter& output, const CheatRecord& cheat,
                    std::string_view addressText) {
  const size_t kFixed = 32;  // colons and hexadecimal words
  char* out = output.Room(kFixed + cheat.name.size() + addressText.size() +
                          cheat.description.size() + cheat.comment.size());
  *out++ = ':';
  out = PutText(out, cheat.name);
  *out++ = ':';
  out = PutHex8(out, static_cast<uint32_t>(cheat.type));
  *out++ = ':';
  out = PutText(out, addressText);
  *out++ = ':';
  out = PutHex2(out, static_cast<uint32_t>(cheat.data));
  *out++ = ':';
  out = PutHex8(out, cheat.extended);
  *out++ = ':';
  out = PutText(out, cheat.description);
  if (!cheat.comment.empty()) {
    *out++ = ':';
    out = PutText(out, cheat.comment);
  }
  output.EndLine(out);
}

}  // namespace upcheat
