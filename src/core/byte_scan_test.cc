/*
 * Checks the byte scans and stores against plain byte-by-byte answers, whichever form the build
 * selects. Random texts come from generators with fixed seeds, so a failing round comes back on
 * the next run. Padding is filled with bytes that would change the answer if a scan counted them.
 */
#include "byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace upcheat {
namespace {

// Text of `size` random bytes drawn from `alphabet`, followed by padding
// full of the bytes being looked for, which must never count.
std::string PaddedText(std::mt19937& random, size_t size, const std::string& alphabet,
                       const std::string& padding) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text += alphabet[random() % alphabet.size()];
  for (size_t i = 0; i < kLinePadding; ++i) text += padding[i % padding.size()];
  return text;
}

TEST(ByteScanTest, FindsFirstLineEndInRangeOnly) {
  std::mt19937 random(1);
  for (int round = 0; round < 2000; ++round) {
    size_t size = random() % 70;
    std::string text = PaddedText(random, size, "abcdefgh:\n\r\x1a", "\n\r\x1a");
    size_t from = size > 0 ? random() % (size + 1) : 0;
    // The search runs on into the padding, so a text with no line end gives a hit at `size` or
    // later, which becomes kNotFound. The same covers the empty range when `from` equals `size`.
    size_t expected = text.find_first_of("\n\r\x1a", from);
    if (expected >= size) expected = kNotFound;
    ASSERT_EQ(FindLineEnd(text.data(), from, size), expected) << text.substr(0, size);
  }
}

// Every byte value, in every place of the 64.
TEST(ByteScanTest, LineEndMaskHasABitForEachByteFrom08To0FAnd18To1F) {
  std::mt19937 random(4);
  for (int round = 0; round < 200; ++round) {
    std::string text(64, '\0');
    for (char& c : text) c = static_cast<char>(random() % 256);
    uint64_t expected = 0;
    for (size_t i = 0; i < 64; ++i) {
      auto byte = static_cast<unsigned char>(text[i]);
      // Bit 3 set and bits 5 to 7 clear, with bit 4 free: 1A & E8 is 08, a hit, while a space, 20,
      // stays 20.
      expected |= uint64_t{(byte & 0xE8) == 0x08} << i;
    }
    ASSERT_EQ(LineEndMask(text.data()), expected) << round;
  }
}

TEST(ByteScanTest, ColonMaskHasABitForEachColonInSize) {
  std::mt19937 random(2);
  // Size 64 is a case of its own, since a 64-bit shift by 64 is undefined.
  for (size_t size = 0; size <= 64; ++size) {
    std::string text = PaddedText(random, size, "ab::\n", ":");
    uint64_t expected = 0;
    for (size_t i = 0; i < size; ++i) expected |= uint64_t{text[i] == ':'} << i;
    ASSERT_EQ(ColonMask(text.data(), size), expected) << size;
  }
}

TEST(ByteScanTest, CopyPaddedCopiesTheTextExactly) {
  std::mt19937 random(3);
  // Sizes up to 32 fit the two blocks that are copied at once; 33 to 48 need a third.
  for (size_t size = 0; size <= 48; ++size) {
    std::string text = PaddedText(random, size, "xyz\n", "p");
    std::string out(size + kLinePadding, '-');
    char* end = CopyPadded(&out[0], std::string_view(text.data(), size));
    ASSERT_EQ(end, out.data() + size);
    ASSERT_EQ(out.substr(0, size), text.substr(0, size));
  }
}

TEST(ByteScanTest, PutsEightUpperCaseDigitsOfEachWord) {
  static const struct {
    uint32_t first, second;
    const char* expected;
  } cases[] = {
      {0x00000000, 0xFFFFFFFF, "00000000|FFFFFFFF"},
      {0x01000040, 0xFFFFFF05, "01000040|FFFFFF05"},
      {0x12345678, 0x9ABCDEF0, "12345678|9ABCDEF0"},
      {0x60000000, 0x0A0B0C0D, "60000000|0A0B0C0D"},
  };
  for (const auto& c : cases) {
    // The bar and the exclamation mark sit right after each word and must survive, which shows
    // that exactly eight bytes are written.
    std::string out = "........|........!";
    PutHexWords(&out[0], c.first, &out[9], c.second);
    EXPECT_EQ(out, std::string(c.expected) + "!");
  }
}

}  // namespace
}  // namespace upcheat
