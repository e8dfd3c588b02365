/*
 * Checks the translation of old type numbers by sending one record at a time through
 * ConvertCheatType and looking at the type word, data, extended and report that come back. Convert
 * gives each record its own sink, so no case sees what another left. Known numbers come first,
 * then unknown ones, the processor bits and the data rules, and last the lookup by itself.
 */
#include "cheat_type.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace upcheat {
namespace {

struct Converted {
  CheatRecord cheat;
  std::string errors;
};

Converted Convert(int32_t type, int32_t cpu, int32_t data) {
  Converted result;
  result.cheat.type = type;
  result.cheat.cpu = cpu;
  result.cheat.data = data;
  // All ones, so a type that leaves extended alone still shows FFFFFFFF, while one that fills it
  // from data 7F shows FFFFFF7F.
  result.cheat.extended = 0xFFFFFFFF;
  FakeSink sink;
  // With block size 0 a report reaches the sink at once, so its text is complete without a Flush.
  TextWriter errors(sink, 0);
  ConvertCheatType(result.cheat, "g:0:1:2:3:d\n", errors);
  result.errors = sink.text();
  return result;
}

uint32_t Word(const Converted& c) { return static_cast<uint32_t>(c.cheat.type); }

// The whole table, written out here rather than read from the program's
// own, so that a slip in either shows.
TEST(CheatTypeTest, TranslatesEveryTableEntryWithAndWithoutOffset) {
  static const struct {
    int32_t old;
    uint32_t word;
  } kTable[] = {
      {0, 0x00000000},   {1, 0x00000001},   {2, 0x00000020},   {3, 0x00000040},
      {4, 0x000000A0},   {5, 0x00000022},   {6, 0x00000042},   {7, 0x000000A2},
      {8, 0x00000024},   {9, 0x00000044},   {10, 0x00000064},  {11, 0x00000084},
      {15, 0x00000023},  {16, 0x00000043},  {17, 0x000000A3},  {20, 0x00000000},
      {21, 0x00000001},  {22, 0x00000020},  {23, 0x00000040},  {24, 0x000000A0},
      {40, 0x00000000},  {41, 0x00000001},  {42, 0x00000020},  {43, 0x00000040},
      {44, 0x000000A0},  {60, 0x00000103},  {61, 0x00000303},  {62, 0x00000703},
      {63, 0x00000903},  {64, 0x00000B03},  {65, 0x00000F03},  {70, 0x00000101},
      {71, 0x00000301},  {72, 0x00000701},  {73, 0x00000901},  {74, 0x00000B01},
      {75, 0x00000F01},  {100, 0x20800000}, {101, 0x20800001}, {102, 0x20800000},
      {103, 0x20800001}, {110, 0x40800000}, {111, 0x40800001}, {112, 0x40800000},
      {113, 0x40800001}, {998, 0x00000006}, {999, 0x60000000},
  };
  static_assert(sizeof kTable / sizeof kTable[0] == 47, "47 table entries");
  for (const auto& entry : kTable) {
    for (int32_t offset : {0, 500}) {
      if (offset && entry.old >= 998) continue;  // 998 and 999 are not offset
      Converted c = Convert(entry.old + offset, 0, 0x7F);
      SCOPED_TRACE(entry.old + offset);
      uint32_t word = entry.word | (offset ? 0x10000u : 0u);
      EXPECT_EQ(Word(c), word);
      bool extends = entry.old >= 20 && entry.old <= 44;
      EXPECT_EQ(c.cheat.extended, extends ? 0xFFFFFF7Fu : 0xFFFFFFFFu);
      EXPECT_EQ(c.cheat.data, entry.old >= 40 && entry.old <= 44 ? 0 : 0x7F);
      EXPECT_EQ(c.errors, "");
    }
  }
}

TEST(CheatTypeTest, TypeNotInTableBecomesCommentCheat) {
  // 512 and 598 lie in the offset range, but 12 and 98 are not in the table; 499 is just below
  // that range. The last number is the comment word itself: a type left by a failed conversion
  // fails again.
  for (int32_t type : {12, 14, 18, 45, 99, 104, 499, 512, 598, 1000, 1498, -1, -500,
                       INT32_MIN, 0x60000000}) {
    Converted c = Convert(type, 7, 0x7F);
    SCOPED_TRACE(type);
    EXPECT_EQ(Word(c), 0x60000000u);  // no cpu bits
    EXPECT_EQ(c.cheat.data, 0x7F);
    EXPECT_EQ(c.cheat.extended, 0xFFFFFFFFu);
    EXPECT_EQ(c.errors,
              "ERROR ! Following line is added as comment cheat (type 60000000) "
              ":\r\ng:0:1:2:3:d\r\n\r\n\r\n");
  }
}

TEST(CheatTypeTest, ProcessorNumberGoesIntoTopByte) {
  // The processor number is shifted left by 24 bits, so 256 drops out entirely and -1 leaves FF.
  // Type 600 is 100 with the offset: 20800000, 00010000 and 03000000 give 23810000. Type 999 takes
  // no processor bits.
  static const struct {
    int32_t type, cpu;
    uint32_t word;
  } cases[] = {
      {2, 1, 0x01000020},   {2, 256, 0x00000020},    {2, -1, 0xFF000020},
      {998, 2, 0x02000006}, {999, 5, 0x60000000},    {600, 3, 0x23810000},
      {520, 1, 0x01010000}, {101, 0x40, 0x60800001},  // ORed onto the table's bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Word(Convert(c.type, c.cpu, 0)), c.word) << c.type << " cpu " << c.cpu;
    EXPECT_EQ(Convert(c.type, c.cpu, 0).errors, "");
  }
}

TEST(CheatTypeTest, DataRulesUseTheValueAsRead) {
  Converted c = Convert(543, 0, -2);  // 43 after the offset: extend, then clear
  // Extended must come from data before data is cleared: -2 gives FFFFFFFE, whereas a cleared data
  // would give FFFFFF00.
  EXPECT_EQ(c.cheat.extended, 0xFFFFFFFEu);
  EXPECT_EQ(c.cheat.data, 0);
  EXPECT_EQ(Word(c), 0x00010040u);
}

TEST(CheatTypeTest, FindTypeInTable) {
  EXPECT_EQ(FindTypeInTable(0), 0);
  // Index and number part ways after 11, because 12 to 14 have no entry.
  EXPECT_EQ(FindTypeInTable(15), 12);
  EXPECT_EQ(FindTypeInTable(999), 46);
  EXPECT_EQ(FindTypeInTable(-1), -1);  // the end mark is never found
  EXPECT_EQ(FindTypeInTable(12), -1);
  EXPECT_EQ(FindTypeInTable(1000), -1);
}

}  // namespace
}  // namespace upcheat
