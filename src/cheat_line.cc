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

// Marks the colons of an 8-byte word: the top bit of every byte that is a
// colon, exactly (no carry crosses from one byte into the next).
uint64_t ColonBits(const char* p) {
  const uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  uint64_t zero_where_colon = word ^ 0x3A3A3A3A3A3A3A3AULL;
  return ~(((zero_where_colon & kLow7) + kLow7) | zero_where_colon | kLow7);
}

// Offset of the lowest marked byte. The word was loaded in memory order.
size_t FirstMarked(uint64_t bits) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return static_cast<size_t>(__builtin_clzll(bits)) / 8;
#else
  return static_cast<size_t>(__builtin_ctzll(bits)) / 8;
#endif
}

uint64_t WithoutFirstMarked(uint64_t bits) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return bits & ~(0x8000000000000000ULL >> __builtin_clzll(bits));
#else
  return bits & (bits - 1);
#endif
}

// Splits `line` into its fields, maximal runs of non-colons, and keeps the
// first `limit` of them. Colons are found eight bytes at a time.
class FieldSplitter {
 public:
  FieldSplitter(std::string_view line, std::string_view* fields, size_t limit)
      : begin_(line.data()), fields_(fields), limit_(limit) {}

  size_t Split(const char* end) {
    const char* p = begin_;
    for (; end - p >= 8; p += 8) {
      for (uint64_t bits = ColonBits(p); bits != 0; bits = WithoutFirstMarked(bits)) {
        if (AtColon(p + FirstMarked(bits))) return count_;
      }
    }
    for (; p < end; ++p) {
      if (*p == ':' && AtColon(p)) return count_;
    }
    AtColon(end);  // the last field ends with the line
    return count_;
  }

 private:
  // Ends the field before `colon`, if any; true once enough are taken.
  bool AtColon(const char* colon) {
    if (colon > begin_) fields_[count_++] = std::string_view(begin_, static_cast<size_t>(colon - begin_));
    begin_ = colon + 1;
    return count_ == limit_;
  }

  const char* begin_;
  std::string_view* fields_;
  size_t limit_;
  size_t count_ = 0;
};

// The line feed that ends the line belongs to the last field read.
std::string_view WithoutLineFeed(std::string_view field) {
  if (!field.empty() && field.back() == '\n') field.remove_suffix(1);
  return field;
}

// Copies short texts (the usual fields) with a few fixed-size moves rather
// than a call.
char* PutText(char* out, std::string_view text) {
  const char* from = text.data();
  size_t size = text.size();
  if (size > 16) {
    std::memcpy(out, from, size);
  } else if (size >= 8) {
    std::memcpy(out, from, 8);
    std::memcpy(out + size - 8, from + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(out, from, 4);
    std::memcpy(out + size - 4, from + size - 4, 4);
  } else {
    for (size_t i = 0; i < size; ++i) out[i] = from[i];
  }
  return out + size;
}

// The two upper-case hexadecimal digits of every byte value.
const std::array<char, 512> kHexPairs = [] {
  const char kDigits[] = "0123456789ABCDEF";
  std::array<char, 512> pairs;
  for (size_t i = 0; i < 256; ++i) {
    pairs[2 * i] = kDigits[i >> 4];
    pairs[2 * i + 1] = kDigits[i & 0xF];
  }
  return pairs;
}();

char* PutHexByte(char* out, uint32_t byte) {
  std::memcpy(out, &kHexPairs[2 * byte], 2);
  return out + 2;
}

char* PutHex8(char* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out = PutHexByte(out, (value >> shift) & 0xFF);
  return out;
}

// At least two digits, as many as the value needs.
char* PutHex2(char* out, uint32_t value) {
  if (value <= 0xFF) return PutHexByte(out, value);
  int digits = 3;
  while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
  for (int i = digits - 1; i >= 0; --i) *out++ = kHexPairs[2 * ((value >> (4 * i)) & 0xF) + 1];
  return out;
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
  size_t count =
      FieldSplitter(line, fields, kUsedFields).Split(line.data() + line.size());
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
