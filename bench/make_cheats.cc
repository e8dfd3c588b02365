// Writes a generated old-format cheat file of a given size for the
// benchmark: about 75% old cheat lines of table types (some with the 500
// offset, a few of unknown type), 5% old lines with a comment field, 15%
// comment and empty lines and 5% lines already in the new format, all with
// CR LF line ends. The same seed always gives the same file.
//
// make_cheats SIZE_IN_MIB OUT [SEED]

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

const char* const kGames[] = {"sf2",   "mslug3", "kof98",  "pacman", "galaga",
                              "dkong", "1942",   "outrun", "ssf2t",  "garou"};
const char* const kTexts[] = {"Infinite Lives", "Infinite Energy P1",
                              "Invincibility",  "Select Starting Stage",
                              "Infinite Time",  "Always have max power",
                              "Infinite Bombs", "Finish this round now!",
                              "Hit anywhere",   "Sound test"};
const int kTypes[] = {0,  1,   2,   3,   4,   5,   6,   7,   8,   9,   10, 11,
                      15, 16,  17,  20,  21,  22,  23,  24,  40,  41,  42, 43,
                      44, 60,  61,  62,  63,  64,  65,  70,  71,  72,  73, 74,
                      75, 100, 101, 102, 103, 110, 111, 112, 113, 998, 999};

template <typename T, size_t N>
const T& Pick(std::mt19937& random, const T (&items)[N]) {
  return items[random() % N];
}

std::string OldLine(std::mt19937& random, bool with_comment) {
  int type = Pick(random, kTypes);
  unsigned roll = random() % 100;
  if (roll < 10 && type < 498) type += 500;
  if (roll >= 98) type = 12 + static_cast<int>(random() % 3);  // not in the table
  char line[160];
  std::snprintf(line, sizeof line, "%s:%u:%X:%02X:%d:%s%s%s\r\n", Pick(random, kGames),
                random() % 3, 0x1000 + random() % 0xFFFFF, random() % 256, type,
                Pick(random, kTexts), with_comment ? ":" : "",
                with_comment ? "needs a reset" : "");
  return line;
}

std::string NewLine(std::mt19937& random) {
  char line[160];
  std::snprintf(line, sizeof line, ":%s:%08X:%X:%02X:FFFFFFFF:%s\r\n",
                Pick(random, kGames), static_cast<unsigned>(random() % 0x100) << 24,
                0x1000 + random() % 0xFFFFF, random() % 256, Pick(random, kTexts));
  return line;
}

std::string AnyLine(std::mt19937& random) {
  unsigned roll = random() % 100;
  if (roll < 75) return OldLine(random, false);
  if (roll < 80) return OldLine(random, true);
  if (roll < 88)
    return std::string("; ") + Pick(random, kTexts) + " for " + Pick(random, kGames) +
           "\r\n";
  if (roll < 95) return "\r\n";
  return NewLine(random);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_cheats SIZE_IN_MIB OUT [SEED]\n");
    return 2;
  }
  long long size = std::atoll(argv[1]) * 1024 * 1024;
  std::mt19937 random(argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1u);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  for (long long written = 0; written < size;) {
    std::string line = AnyLine(random);
    written += static_cast<long long>(line.size());
    std::fwrite(line.data(), 1, line.size(), out);
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
