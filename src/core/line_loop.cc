#include "line_loop.h"

#include "cheat_type.h"

namespace upcheat {

namespace {

// Comment lines, empty lines and lines already in the new format.
bool IsPassThrough(std::string_view line) {
  const uint64_t kFirstBytes =
      uint64_t{1} << ';' | uint64_t{1} << ':' | uint64_t{1} << '\n';
  auto first = static_cast<unsigned char>(line.front());
  return first < 64 && (kFirstBytes >> first & 1) != 0;
}

// The one loop behind both forms; `cheat` is one record for the whole
// run (numbers carry over), `count_line` is called for each line and costs
// nothing where it does nothing.
template <typename CountLine>
LoopResult Loop(TextReader& input, TextWriter& output, TextWriter& errors,
                CheatRecord& cheat, CountLine count_line) {
  output.WriteAfter(errors);  // a report before its line, wherever both go
  std::string_view line;
  std::string_view addressText;
  while (input.ReadLine(line)) {
    count_line();
    if (IsPassThrough(line)) {
      output.WriteLine(line);
    } else if (!ParseCheatLine(line, cheat, addressText)) {
      ReportLine(errors,
                 "ERROR ! Following line has fewer than 6 fields and is copied "
                 "unchanged :\n",
                 line);
      output.WriteLine(line);
    } else {
      ConvertCheatType(cheat, line, errors);
      WriteCheatLine(output, cheat, addressText);
    }
    if (output.failed()) return LoopResult::kWriteFailed;
  }
  if (input.waiting()) return LoopResult::kWaiting;
  return input.failed() ? LoopResult::kReadFailed : LoopResult::kDone;
}

}  // namespace

LoopResult ConvertLines(TextReader& input, TextWriter& output, TextWriter& errors) {
  CheatRecord cheat;
  return Loop(input, output, errors, cheat, [] {});
}

LoopResult LineConverter::Run() {
  return Loop(input_, output_, errors_, cheat_, [this] { ++lines_; });
}

}  // namespace upcheat
