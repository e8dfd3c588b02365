#include "cheat_line.h"

#include <cstring>
#include <string>

namespace upcheat {

namespace {

const size_t kUsedFields = 7;

bool IsScanSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int DigitValue(char c, int base) {
  int value;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else {
    return -1;
  }
  return value < base ? value : -1;
}

// Takes the next field from `rest`: colons are skipped, then the field runs
// up to the next colon. Returns false when only colons are left.
bool NextField(std::string_view& rest, std::string_view& field) {
  size_t begin = rest.find_first_not_of(':');
  if (begin == std::string_view::npos) return false;
  size_t end = rest.find(':', begin);
  if (end == std::string_view::npos) end = rest.size();
  field = rest.substr(begin, end - begin);
  rest.remove_prefix(end);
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

char* PutHex(char* out, uint32_t value, int min_digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  int digits = min_digits;
  while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
  for (int i = digits - 1; i >= 0; --i) *out++ = kDigits[(value >> (4 * i)) & 0xF];
  return out;
}

}  // namespace

bool ScanInteger(std::string_view field, int base, int32_t& value) {
  size_t i = 0;
  size_t size = field.size();
  while (i < size && IsScanSpace(field[i])) ++i;
  bool negative = false;
  if (i < size && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  if (base == 16 && i + 2 < size && field[i] == '0' &&
      (field[i + 1] == 'x' || field[i + 1] == 'X') && DigitValue(field[i + 2], 16) >= 0)
    i += 2;
  size_t first_digit = i;
  uint32_t number = 0;
  for (int digit; i < size && (digit = DigitValue(field[i], base)) >= 0; ++i)
    number = number * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  if (i == first_digit) return false;
  if (negative) number = 0u - number;
  value = static_cast<int32_t>(number);
  return true;
}

bool ParseCheatLine(std::string_view line, CheatRecord& cheat,
                    std::string_view& addressText) {
  std::string_view fields[kUsedFields];
  size_t count = 0;
  while (count < kUsedFields && NextField(line, fields[count])) ++count;
  if (count < 6) return false;
  cheat.name = fields[0];
  ScanInteger(fields[1], 10, cheat.cpu);
  addressText = fields[2];
  ScanInteger(fields[3], 16, cheat.data);
  ScanInteger(fields[4], 10, cheat.type);
  cheat.description = WithoutLineFeed(fields[5]);
  cheat.comment = count == kUsedFields ? WithoutLineFeed(fields[6]) : "";
  cheat.extended = 0xFFFFFFFF;
  return true;
}

// The fields hold no line feed (the reader strips the one that ends the
// line), so the only LF written is the line's own end.
void WriteCheatLine(TextWriter& output, const CheatRecord& cheat,
                    std::string_view addressText) {
  const size_t kFixed = 40;  // colons, hexadecimal words and the line feed
  size_t size = kFixed + cheat.name.size() + addressText.size() +
                cheat.description.size() + cheat.comment.size();
  char small[512];
  std::string large;
  char* line = small;
  if (size > sizeof small) {
    large.resize(size);
    line = &large[0];
  }
  char* out = line;
  *out++ = ':';
  out = PutText(out, cheat.name);
  *out++ = ':';
  out = PutHex(out, static_cast<uint32_t>(cheat.type), 8);
  *out++ = ':';
  out = PutText(out, addressText);
  *out++ = ':';
  out = PutHex(out, static_cast<uint32_t>(cheat.data), 2);
  *out++ = ':';
  out = PutHex(out, cheat.extended, 8);
  *out++ = ':';
  out = PutText(out, cheat.description);
  if (!cheat.comment.empty()) {
    *out++ = ':';
    out = PutText(out, cheat.comment);
  }
  *out++ = '\n';
  output.Write(std::string_view(line, static_cast<size_t>(out - line)));
}

}  // namespace upcheat
