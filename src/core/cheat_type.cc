#include "cheat_type.h"

#include <array>
#include <iterator>

namespace upcheat {

namespace {

// The two tables of the translation, in parallel: entry i of NewTypeTable
// is the type word for entry i of OldTypeTable, which ends with the mark
// -1 (FFFFFFFF stands opposite it).
const int32_t OldTypeTable[] = {0,  1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,
                                15, 16,  17,  20,  21,  22,  23,  24,  40,  41,  42,  43,
                                44, 60,  61,  62,  63,  64,  65,  70,  71,  72,  73,  74,
                                75, 100, 101, 102, 103, 110, 111, 112, 113, 998, 999, -1};

const uint32_t NewTypeTable[] = {
    0x00000000, 0x00000001, 0x00000020, 0x00000040, 0x000000A0, 0x00000022, 0x00000042,
    0x000000A2, 0x00000024, 0x00000044, 0x00000064, 0x00000084, 0x00000023, 0x00000043,
    0x000000A3, 0x00000000, 0x00000001, 0x00000020, 0x00000040, 0x000000A0, 0x00000000,
    0x00000001, 0x00000020, 0x00000040, 0x000000A0, 0x00000103, 0x00000303, 0x00000703,
    0x00000903, 0x00000B03, 0x00000F03, 0x00000101, 0x00000301, 0x00000701, 0x00000901,
    0x00000B01, 0x00000F01, 0x20800000, 0x20800001, 0x20800000, 0x20800001, 0x40800000,
    0x40800001, 0x40800000, 0x40800001, 0x00000006, 0x60000000, 0xFFFFFFFF};

static_assert(std::size(OldTypeTable) == std::size(NewTypeTable),
              "the two type tables run in parallel");

// The entries before the end mark.
const size_t kTypeCount = std::size(OldTypeTable) - 1;

// Every old type number lies in [0, kTypeLimit).
const int kTypeLimit = 1000;

// Index of each old type number in OldTypeTable, -1 where there is none,
// so a lookup is one load instead of a scan.
const std::array<int8_t, kTypeLimit> kTypeIndex = [] {
  std::array<int8_t, kTypeLimit> index;
  index.fill(-1);
  for (size_t i = kTypeCount; i-- > 0;)
    index[static_cast<size_t>(OldTypeTable[i])] = static_cast<int8_t>(i);
  return index;
}();

bool InRange(int32_t value, int32_t low, int32_t high) {
  return value >= low && value <= high;
}

// What an old type number, as written on the line, turns into: the steps
// of the translation worked out once for every number, as masks, so that
// a known type takes them all without a branch.
struct Translation {
  uint32_t word;           // the table's type word, with bit 16 for the offset
  uint32_t cpu_mask;       // all ones where the processor number goes into the top byte
  uint32_t extended_keep;  // 0 for types 20 to 44, whose extended comes from data
  uint32_t data_keep;      // 0 for types 40 to 44, whose data becomes 0
};

// The word of a number that is not in the table (no type word has all bits).
const uint32_t kUnknownType = 0xFFFFFFFF;

uint32_t MaskOf(bool set) { return set ? 0xFFFFFFFF : 0; }

const std::array<Translation, kTypeLimit> kTranslations = [] {
  std::array<Translation, kTypeLimit> translations{};
  for (int32_t written = 0; written < kTypeLimit; ++written) {
    bool offset = InRange(written, 500, 997);
    int32_t type = offset ? written - 500 : written;
    int index = FindTypeInTable(type);
    Translation& translation = translations[static_cast<size_t>(written)];
    translation.word = kUnknownType;
    if (index < 0) continue;
    uint32_t word = NewTypeTable[index] | (offset ? 0x00010000u : 0u);
    translation = {word, MaskOf(word != kCommentCheatType),
                   MaskOf(!InRange(type, 20, 44)), MaskOf(!InRange(type, 40, 44))};
  }
  return translations;
}();

}  // namespace

int FindTypeInTable(int32_t value) {
  return InRange(value, 0, kTypeLimit - 1) ? kTypeIndex[static_cast<size_t>(value)] : -1;
}

void ConvertCheatType(CheatRecord& cheat, std::string_view lineCopy,
                      TextWriter& errorStream) {
  const Translation* translation = InRange(cheat.type, 0, kTypeLimit - 1)
                                       ? &kTranslations[static_cast<size_t>(cheat.type)]
                                       : nullptr;
  if (translation == nullptr || translation->word == kUnknownType) {
    cheat.type = static_cast<int32_t>(kCommentCheatType);  // data and extended stay
    ReportLine(errorStream,
               "ERROR ! Following line is added as comment cheat (type 60000000) :\n",
               lineCopy);
    return;
  }
  auto data = static_cast<uint32_t>(cheat.data);
  uint32_t keep = translation->extended_keep;
  cheat.extended = (cheat.extended & keep) | ((data | 0xFFFFFF00) & ~keep);
  cheat.data = static_cast<int32_t>(data & translation->data_keep);
  cheat.type =
      static_cast<int32_t>(translation->word | (static_cast<uint32_t>(cheat.cpu) << 24 &
                                                translation->cpu_mask));
}

}  // namespace upcheat
