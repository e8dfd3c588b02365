#include "upcheat.h"

#include <new>
#include <stdexcept>
#include <utility>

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

// The line loop over the two open files, the output flushed. A line too
// long for the memory available ends it; the reader and the writer free
// their buffers on the way out.
LoopResult ConvertFile(File& input, File& output, TextWriter& errors) {
  try {
    TextReader reader(input);
    TextWriter writer(output);
    LoopResult result = ConvertLines(reader, writer, errors);
    if (result == LoopResult::kDone && !writer.Flush()) return LoopResult::kWriteFailed;
    return result;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return LoopResult::kOutOfMemory;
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
  LoopResult result = ConvertFile(input, output, console.errors);
  bool written = result == LoopResult::kDone && KeepOutput(output);
  written = output.Close() && written;
  input.Close();  // fully read; nothing to lose here
  if (written) return Finish(console, kConverted, "\nConversion ended !\n\n");
  RemoveOutput();
  switch (result) {
    case LoopResult::kReadFailed:
      return Finish(console, kUnreadableInput,
                    "\nUnable to read " + Quoted(inputName) + " !\n\n");
    case LoopResult::kOutOfMemory:
      return Finish(console, kUnreadableInput,
                    "\nUnable to read " + Quoted(inputName) +
                        " : a line is too long for the memory available !\n\n");
    default:
      return Finish(console, kUnwritableOutput,
                    "\nUnable to write " + Quoted(outputName) + " !\n\n");
  }
}

// Whether a console stream writes into the file `id`: then the run must
// stop, and that stream says nothing more, so that the file stays as it
// was. Only plain files count (the null device may be all of them); a
// stream that cannot be looked at may be that file.
bool ConsoleWritesInto(const FileId& id, Console& console, const ConsoleFiles& files) {
  bool writes = false;
  const std::pair<const File*, TextWriter*> streams[] = {{files.output, &console.output},
                                                         {files.errors, &console.errors}};
  for (const auto& [file, writer] : streams) {
    FileId stream;
    if (file != nullptr &&
        (!file->Identify(stream) || (stream.regular && SameFile(stream, id)))) {
      writer->Silence();
      writes = true;
    }
  }
  return writes;
}

// With the interrupts held: compares the opened output with the input and
// the console, then empties and arms it, so that it is either untouched or
// armed. Returns 0 or the exit code.
int PrepareOutput(const std::string& outputName, const FileId& input, File& output,
                  Console& console, const ConsoleFiles& files) {
  FileId id;
  if (!output.Identify(id)) return kUnwritableOutput;
  if (SameFile(id, input) || ConsoleWritesInto(id, console, files)) return kSameName;
  if (id.regular && !output.Truncate()) return kUnwritableOutput;
  ArmOutputRemoval(outputName, output);
  return 0;
}

// Opens the output without truncating it, so that it can be compared with
// the open input first: the name may have come to hold the input since it
// was checked (while the question waited). A FIFO's reader is waited for
// with the interrupts free, so that they end the wait. Returns 0 or the
// exit code.
int OpenOutput(const std::string& outputName, const FileId& input, File& output,
               Console& console, const ConsoleFiles& files) {
  {
    InterruptsHeld hold;
    if (output.OpenForWriting(outputName))
      return PrepareOutput(outputName, input, output, console, files);
  }
  if (!output.NeedsReader() || !output.OpenFifoForWriting(outputName))
    return kUnwritableOutput;
  InterruptsHeld hold;
  return PrepareOutput(outputName, input, output, console, files);
}

// Refuses a run whose output is the input under another name, or whose
// console writes into one of its files. A name that cannot be looked up
// is left to the checks on the opened output.
bool SharesAFile(const FileId& input, const std::string& outputName, Console& console,
                 const ConsoleFiles& files) {
  if (ConsoleWritesInto(input, console, files)) return true;
  FileId output;
  return IdentifyPath(outputName, output) == Lookup::kFound &&
         (SameFile(input, output) || ConsoleWritesInto(output, console, files));
}

int Run(const std::vector<std::string>& args, Console& console,
        const ConsoleFiles& files) {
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
  FileId input_id;
  if (!input.OpenForReading(inputName) || !input.Identify(input_id) || input.IsFolder())
    return Finish(console, kUnreadableInput,
                  "\nUnable to read " + Quoted(inputName) + " !\n\n");
  if (SharesAFile(input_id, outputName, console, files))
    return Finish(console, kSameName, kSameFileMessage);
  const std::string unwritable = "\nUnable to write " + Quoted(outputName) + " !\n\n";
  switch (ExistFile(outputName, console)) {
    case Overwrite::kDeclined:
      return Finish(console, kNotOverwritten,
                    "\nFile " + Quoted(outputName) + " not overwritten !\n\n");
    case Overwrite::kUnknown:
      return Finish(console, kUnwritableOutput, unwritable);
    case Overwrite::kAllowed:
      break;
  }
  File output;
  switch (OpenOutput(outputName, input_id, output, console, files)) {
    case kSameName:
      return Finish(console, kSameName, kSameFileMessage);
    case kUnwritableOutput:
      return Finish(console, kUnwritableOutput, unwritable);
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

int RunUpcheat(const std::vector<std::string>& args, Console& console,
               const ConsoleFiles& files) {
  int code = Run(args, console, files);
  console.output.Flush();
  return code;
}

}  // namespace upcheat
