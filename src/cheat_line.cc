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

// Keeps bits only for the bytes from `offset` on of a word loaded in
// memory order.
uint64_t FromByte(uint64_t bits, size_t offset) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return bits & (~0ULL >> (8 * offset));
#else
  return bits & (~0ULL << (8 * offset));
#endif
}

// Splits `line` into its fields, maximal runs of non-colons, and keeps the
// first kUsedFields of them; returns how many it kept. Colons are found
// eight bytes at a time, the last word overlapping the one before.
// A field as found; left uninitialized until found, as it is on every line.
struct Field {
  const char* data;
  size_t size;
  std::string_view view() const { return std::string_view(data, size); }
};

size_t SplitFields(std::string_view line, Field (&fields)[kUsedFields]) {
  const char* field = line.data();
  const char* end = field + line.size();
  size_t count = 0;
  // Ends the field before `colon`, if any; true once enough are taken.
  auto cut_at = [&](const char* colon) {
    if (colon > field) fields[count++] = Field{field, static_cast<size_t>(colon - field)};
    field = colon + 1;
    return count == kUsedFields;
  };
  auto cut_word = [&](const char* word, uint64_t bits) {
    for (; bits != 0; bits = WithoutFirstMarked(bits)) {
      if (cut_at(word + FirstMarked(bits))) return true;
    }
    return false;
  };
  const char* p = line.data();
  if (line.size() >= 8) {
    for (; end - p >= 8; p += 8) {
      if (cut_word(p, ColonBits(p))) return count;
    }
    if (p < end && cut_word(end - 8, FromByte(ColonBits(end - 8), static_cast<size_t>(8 - (end - p)))))
      return count;
  } else {
    for (; p < end; ++p) {
      if (*p == ':' && cut_at(p)) return count;
    }
  }
  cut_at(end);  // the last field ends with the line
  return count;
}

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

// Eight hexadecimal digits at once: the nibbles are spread one to a byte,
// most significant first in memory, then turned into digits together.
char* PutHex8(char* out, uint32_t value) {
  uint64_t x = value;
  x = ((x & 0xFFFF0000ULL) << 16) | (x & 0x0000FFFFULL);
  x = ((x & 0x0000FF000000FF00ULL) << 8) | (x & 0x000000FF000000FFULL);
  x = ((x & 0x00F000F000F000F0ULL) << 4) | (x & 0x000F000F000F000FULL);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  x = __builtin_bswap64(x);
#endif
  uint64_t letters = ((x + 0x0606060606060606ULL) >> 4) & 0x0101010101010101ULL;  // digit > 9
  x += 0x3030303030303030ULL + letters * ('A' - '0' - 10);
  std::memcpy(out, &x, 8);
  return out + 8;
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

namespace {

template <uint32_t kBase>
bool ScanNumber(std::string_view field, int32_t& value) {
  const char* p = field.data();
  const char* end = p + field.size();
  bool negative = false;
  if (p < end && static_cast<uint32_t>(DigitValue(*p)) >= kBase) {  // not at a digit yet
    while (p < end && IsScanSpace(*p)) ++p;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  }
  if (kBase == 16 && end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      DigitValue(p[2]) < 16)
    p += 2;
  const char* first_digit = p;
  uint32_t number = 0;
  for (uint32_t digit; p < end && (digit = static_cast<uint32_t>(DigitValue(*p))) < kBase; ++p)
    number = number * kBase + digit;
  if (p == first_digit) return false;
  if (negative) number = 0u - number;
  value = static_cast<int32_t>(number);
  return true;
}

}  // namespace

bool ScanInteger(std::string_view field, int base, int32_t& value) {
  return base == 16 ? ScanNumber<16>(field, value) : ScanNumber<10>(field, value);
}

bool ParseCheatLine(std::string_view line, CheatRecord& cheat,
                    std::string_view& addressText) {
  Field fields[kUsedFields];
  size_t count = SplitFields(line, fields);
  if (count < 6) return false;
  cheat.name = fields[0].view();
  ScanNumber<10>(fields[1].view(), cheat.cpu);
  addressText = fields[2].view();
  ScanNumber<16>(fields[3].view(), cheat.data);
  ScanNumber<10>(fields[4].view(), cheat.type);
  cheat.description = WithoutLineFeed(fields[5].view());
  cheat.comment =
      count == kUsedFields ? WithoutLineFeed(fields[6].view()) : std::string_view();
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
