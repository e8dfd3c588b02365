#include "upcheat.h"

#include "cheat_line.h"
#include "cheat_type.h"
#include "file_io.h"
#include "interrupt.h"
#include "output_name.h"

namespace upcheat {

namespace {

// Comment lines, empty lines and lines already in the new format.
bool IsPassThrough(std::string_view line) {
  char first = line.front();
  return first == ';' || first == ':' || first == '\n';
}

void ReportShortLine(std::string_view line, TextWriter& errors) {
  errors.Write(
      "ERROR ! Following line has fewer than 6 fields and is copied "
      "unchanged :\n");
  errors.Write(line);
  errors.Write("\n\n");
  errors.Flush();
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

const char kSameFileMessage[] = "Input and Output files must have a different name !\n\n";

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// Says the run's last message and gives its exit code.
int Finish(Console& console, int code, const std::string& message) {
  console.Say(message);
  return code;
}

// Runs the line loop into the opened output and settles the exit code: a
// failed run never leaves a partial regular file behind. Kept out of line,
// so the line loop inlined here is not compiled among the checks before it
// (measured: fewer instructions a byte).
[[gnu::noinline]] int Convert(const std::string& inputName, File& input,
                              const std::string& outputName, File& output,
                              Console& console) {
  console.Say("\nConverting " + Quoted(inputName) + " into " + Quoted(outputName) +
              " .... ");
  TextReader reader(input);
  TextWriter writer(output);
  LoopResult result = ConvertLines(reader, writer, console.errors);
  bool written = result == LoopResult::kDone && writer.Flush() && KeepOutput(output);
  written = output.Close() && written;
  input.Close();  // fully read; nothing to lose here
  if (!written) {
    RemoveOutput();
    if (result == LoopResult::kReadFailed)
      return Finish(console, kUnreadableInput,
                    "\nUnable to read " + Quoted(inputName) + " !\n\n");
    return Finish(console, kUnwritableOutput,
                  "\nUnable to write " + Quoted(outputName) + " !\n\n");
  }
  return Finish(console, kConverted, "\nConversion ended !\n\n");
}

// Opens the output without truncating it, so that it can be compared with
// the open input first: the name may have come to hold the input since it
// was checked (while the question waited). Returns 0 or the exit code.
int OpenOutput(const std::string& outputName, const File& input, File& output) {
  InterruptsHeld hold;  // the output is either untouched or armed
  if (!output.OpenForWriting(outputName)) return kUnwritableOutput;
  if (output.IsSameFileAs(input)) return kSameName;
  if (output.IsRegularFile() && !output.Truncate()) return kUnwritableOutput;
  ArmOutputRemoval(outputName, output);
  return 0;
}

int Run(const std::vector<std::string>& args, Console& console) {
  std::string programName = args.empty() ? std::string() : args[0];
  std::string inputName = args.size() > 1 ? args[1] : std::string();
  std::string outputName = args.size() > 2 ? args[2] : std::string();
  if (inputName.empty() ||
      (outputName.empty() && !MakeOutputName(inputName, outputName))) {
    DisplayHelp(programName, console);
    return kUsage;
  }
  if (SameNameIgnoringCase(inputName, outputName))
    return Finish(console, kSameName, kSameFileMessage);
  File input;
  if (!input.OpenForReading(inputName) || input.IsFolder())
    return Finish(console, kUnreadableInput,
                  "\nUnable to read " + Quoted(inputName) + " !\n\n");
  if (input.IsSameFileAs(outputName)) return Finish(console, kSameName, kSameFileMessage);
  if (ExistFile(outputName, console))
    return Finish(console, kNotOverwritten,
                  "\nFile " + Quoted(outputName) + " not overwritten !\n\n");
  File output;
  switch (OpenOutput(outputName, input, output)) {
    case kSameName:
      return Finish(console, kSameName, kSameFileMessage);
    case kUnwritableOutput:
      return Finish(console, kUnwritableOutput,
                    "\nUnable to write " + Quoted(outputName) + " !\n\n");
  }
  return Convert(inputName, input, outputName, output, console);
}

}  // namespace

LoopResult ConvertLines(TextReader& input, TextWriter& output, TextWriter& errors) {
  CheatRecord cheat;  // one record for the whole run: numbers carry over
  std::string_view line;
  std::string_view addressText;
  while (input.ReadLine(line)) {
    if (IsPassThrough(line)) {
      output.WriteLine(line);
    } else if (!ParseCheatLine(line, cheat, addressText)) {
      ReportShortLine(line, errors);
      output.WriteLine(line);
    } else {
      ConvertCheatType(cheat, line, errors);
      WriteCheatLine(output, cheat, addressText);
    }
    if (output.failed()) return LoopResult::kWriteFailed;
  }
  return input.failed() ? LoopResult::kReadFailed : LoopResult::kDone;
}

void DisplayHelp(const std::string& programName, Console& console) {
  console.Say("Syntax : " + programName + " <CheatFileIn> [<CheatFileOut>]\n\n");
}

int RunUpcheat(const std::vector<std::string>& args, Console& console) {
  int code = Run(args, console);
  console.output.Flush();
  return code;
}

}  // namespace upcheat
