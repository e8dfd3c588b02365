// Writes a generated old-format cheat file of a given size for the
// benchmark: about 75% old cheat lines of table types (some with the 500
// offset, a few of unknown type), 5% old lines with a comment field, 15%
// comment and empty lines and 5% lines already in the new format, all with
// CR LF line ends. Fields look like those of arcade cheat files: a short
// game name, a six-digit address, the type written with three digits and a
// description of two to four words. The same seed always gives the same
// file.
//
// With `reported` or `unreported` after the seed, 2.5% of the old lines
// (2% of all lines) are picked once more: `reported` gives them a type
// that is not in the table, so each one gets a report, `unreported` a
// table type of the same length. The two files differ in those type
// fields only, which shows what the reports cost.
//
// make_cheats SIZE_IN_MIB OUT [SEED [reported|unreported]]

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

const char* const kGames[] = {"sf2",  "mslug3", "kof98", "pacman", "galaga", "dkong",
                              "1941", "outrun", "ssf2t", "garou",  "dino",   "punisher"};
const char* const kTexts[] = {"Infinite Lives PL1",
                              "Infinite Lives PL2",
                              "Infinite Energy PL1",
                              "Infinite Energy PL2",
                              "Invincibility",
                              "Infinite Time",
                              "Select Starting Stage",
                              "Always have Max Power",
                              "Infinite Bombs",
                              "Finish this Stage Now!",
                              "Hit Anywhere",
                              "Infinite Credits",
                              "Select Perm. Character PL1",
                              "Sound Test"};
const char* const kNotes[] = {"Set it on the title screen", "Needs a reset",
                              "Disable before the boss", "Use with the level select"};
const int kTypes[] = {0,  1,   2,   3,   4,   5,   6,   7,   8,   9,   10, 11,
                      15, 16,  17,  20,  21,  22,  23,  24,  40,  41,  42, 43,
                      44, 60,  61,  62,  63,  64,  65,  70,  71,  72,  73, 74,
                      75, 100, 101, 102, 103, 110, 111, 112, 113, 998, 999};

// Which old lines get a type that is not in the table.
enum class Unknown { kFew, kPicked, kNone };

class Dice {
 public:
  explicit Dice(unsigned seed) : engine_(seed) {}
  unsigned Roll(unsigned sides) { return static_cast<unsigned>(engine_() % sides); }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Roll(N)];
  }

 private:
  std::mt19937 engine_;
};

std::string OldLine(Dice& dice, bool with_comment, Unknown unknown) {
  int type = dice.Pick(kTypes);
  unsigned roll = dice.Roll(100);
  if (roll < 10 && type < 498) type += 500;
  if (roll >= 98) type = 12 + static_cast<int>(dice.Roll(3));  // not in the table
  if (unknown != Unknown::kFew) {
    if (roll >= 98) type = 10;  // only the picked lines are left unknown
    if (dice.Roll(1000) < 25) type = unknown == Unknown::kPicked ? 13 : 10;
  }
  const char* game = dice.Pick(kGames);
  unsigned cpu = dice.Roll(3), address = 0xFF0000 + dice.Roll(0xFFFF),
           data = dice.Roll(256);
  const char* text = dice.Pick(kTexts);
  const char* note = dice.Pick(kNotes);
  char line[200];
  std::snprintf(line, sizeof line, "%s:%u:%06X:%02X:%03d:%s%s%s\r\n", game, cpu, address,
                data, type, text, with_comment ? ":" : "", with_comment ? note : "");
  return line;
}

std::string NewLine(Dice& dice) {
  const char* game = dice.Pick(kGames);
  unsigned word = dice.Roll(3) << 24, address = 0xFF0000 + dice.Roll(0xFFFF);
  unsigned data = dice.Roll(256);
  const char* text = dice.Pick(kTexts);
  char line[200];
  std::snprintf(line, sizeof line, ":%s:%08X:%06X:%02X:FFFFFFFF:%s\r\n", game, word,
                address, data, text);
  return line;
}

std::string AnyLine(Dice& dice, Unknown unknown) {
  unsigned roll = dice.Roll(100);
  if (roll < 75) return OldLine(dice, false, unknown);
  if (roll < 80) return OldLine(dice, true, unknown);
  if (roll < 88) {
    const char* game = dice.Pick(kGames);
    return std::string("; [ ") + game + " ] " + dice.Pick(kTexts) + "\r\n";
  }
  if (roll < 95) return "\r\n";
  return NewLine(dice);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_cheats SIZE_IN_MIB OUT [SEED [reported|unreported]]\n");
    return 2;
  }
  std::string mode = argc > 4 ? argv[4] : "";
  Unknown unknown = mode == "reported"     ? Unknown::kPicked
                    : mode == "unreported" ? Unknown::kNone
                                           : Unknown::kFew;
  long long size = std::atoll(argv[1]) * 1024 * 1024;
  Dice dice(argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1u);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  bool written = true;
  for (long long count = 0; count < size && written;) {
    std::string line = AnyLine(dice, unknown);
    count += static_cast<long long>(line.size());
    written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
  }
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
