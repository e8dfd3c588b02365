#include "upcheat.h"

#include <cstdlib>
#include <iterator>
#include <new>
#include <stdexcept>
#include <utility>

#include "file_io.h"
#include "line_loop.h"
#include "output_guard.h"
#include "output_name.h"
#include "write_behind.h"

namespace upcheat {

namespace {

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

// Every text that the driver shows, in one table. %i stands for the input
// name, %o for the output name and %p for the program's name.
enum class Text {
  kProgress,
  kUsage,
  kConverted,
  kSameFile,
  kUnreadableInput,
  kLineTooLong,
  kMemoryRanOut,
  kUnwritableOutput,
  kNotOverwritten,
};

const char* const kTexts[] = {
    "\nConverting '%i' into '%o' .... ",
    "Syntax : %p <CheatFileIn> [<CheatFileOut>]\n\n",
    "\nConversion ended !\n\n",
    "Input and Output files must have a different name !\n\n",
    "\nUnable to read '%i' !\n\n",
    "\nUnable to read '%i' : a line is too long for the memory available !\n\n",
    "\nUnable to convert : the memory ran out !\n\n",
    "\nUnable to write '%o' !\n\n",
    "\nFile '%o' not overwritten !\n\n",
};
static_assert(std::size(kTexts) == static_cast<size_t>(Text::kNotOverwritten) + 1,
              "a text for each entry");

// How a step of a run ends: it passed, and the run goes on, or the run
// ends, each way with its exit code and its last text. Every run ends
// through this table.
enum class Outcome {
  kPassed,
  kConverted,
  kSameFile,
  kUnreadableInput,
  kLineTooLong,
  kMemoryRanOut,
  kUnwritableOutput,
  kNotOverwritten,
  kUsage,
};

const struct {
  Outcome outcome;
  int code;
  Text text;
} kOutcomes[] = {
    {Outcome::kConverted, kConverted, Text::kConverted},
    {Outcome::kSameFile, kSameName, Text::kSameFile},
    {Outcome::kUnreadableInput, kUnreadableInput, Text::kUnreadableInput},
    {Outcome::kLineTooLong, kUnreadableInput, Text::kLineTooLong},
    {Outcome::kMemoryRanOut, kUnreadableInput, Text::kMemoryRanOut},
    {Outcome::kUnwritableOutput, kUnwritableOutput, Text::kUnwritableOutput},
    {Outcome::kNotOverwritten, kNotOverwritten, Text::kNotOverwritten},
    {Outcome::kUsage, kUsage, Text::kUsage},
};

// The names of a run, from its command line; the output name may be made
// from the input name.
struct Names {
  Names() = default;
  explicit Names(const std::vector<std::string>& args)
      : program(args.empty() ? std::string() : args[0]),
        input(args.size() > 1 ? args[1] : std::string()),
        output(args.size() > 2 ? args[2] : std::string()) {}

  std::string program;
  std::string input;
  std::string output;
};

// One run: its names, the console, and the files it opens.
struct Run {
  Run(Names& names, Console& console, const ConsoleFiles& files)
      : names(names), console(console), console_files(files) {}

  Names& names;
  Console& console;
  const ConsoleFiles& console_files;
  File input;
  FileId input_id;
  // kCreate when nothing was at the output's name: it is made new.
  OutputGuard::Mode output_mode = OutputGuard::Mode::kReplace;
  OutputGuard output;
};

// A text of the table with the names put in.
std::string TextOf(Text which, const Names& names) {
  std::string message;
  for (const char* c = kTexts[static_cast<size_t>(which)]; *c != '\0'; ++c) {
    const std::string* name = nullptr;
    if (c[0] == '%') {
      name = c[1] == 'i'   ? &names.input
             : c[1] == 'o' ? &names.output
             : c[1] == 'p' ? &names.program
                           : nullptr;
    }
    if (name == nullptr) {
      message += *c;
      continue;
    }
    message += *name;
    ++c;
  }
  return message;
}

// The line loop over the two open files, the output flushed. A line too
// long for the memory available ends it. A failed write of a block still
// being written ends the run as it would have where it happened, before
// any later failure of the loop.
LoopResult ConvertFile(TextReader& reader, TextWriter& writer, TextWriter& errors) {
  try {
    LoopResult result = ConvertLines(reader, writer, errors);
    if (result == LoopResult::kDone && !writer.Flush()) return LoopResult::kWriteFailed;
    return writer.Settle() ? result : LoopResult::kWriteFailed;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return writer.Settle() ? LoopResult::kOutOfMemory : LoopResult::kWriteFailed;
}

// Whether a console stream writes into the file `id`: then the run must
// stop, and that stream says nothing more, so that the file stays as it
// was. Only plain files count (the null device may be all of them); a
// stream that cannot be looked at may be that file.
bool ConsoleWritesInto(const FileId& id, Run& run) {
  bool writes = false;
  const std::pair<const File*, TextWriter*> streams[] = {
      {run.console_files.output, &run.console.output},
      {run.console_files.errors, &run.console.errors}};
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

Outcome CheckNames(Run& run) {
  if (run.names.input.empty() ||
      (run.names.output.empty() && !MakeOutputName(run.names.input, run.names.output)))
    return Outcome::kUsage;
  if (SameNameIgnoringCase(run.names.input, run.names.output)) return Outcome::kSameFile;
  return Outcome::kPassed;
}

Outcome OpenInput(Run& run) {
  if (!run.input.OpenForReading(run.names.input) || !run.input.Identify(run.input_id) ||
      run.input.IsFolder())
    return Outcome::kUnreadableInput;
  return Outcome::kPassed;
}

// Refuses a run whose output is the input under another name, or whose
// console writes into one of its files. A name that cannot be looked up
// is left to the check on the opened output.
Outcome CheckSharedFiles(Run& run) {
  if (ConsoleWritesInto(run.input_id, run)) return Outcome::kSameFile;
  FileId output;
  if (IdentifyPath(run.names.output, output) == Lookup::kFound &&
      (SameFile(run.input_id, output) || ConsoleWritesInto(output, run)))
    return Outcome::kSameFile;
  return Outcome::kPassed;
}

// Whether standard input is the input file (`upcheat /dev/stdin out.dat`):
// then an answer would take the conversion's bytes. A stream that cannot
// be looked at may be that file.
bool ConsoleReadsInput(const Run& run) {
  const File* file = run.console_files.input;
  FileId stream;
  return file != nullptr && (!file->Identify(stream) || SameFile(stream, run.input_id));
}

Outcome AskBeforeOverwrite(Run& run) {
  run.console.answers_allowed = !ConsoleReadsInput(run);
  switch (ExistFile(run.names.output, run.console)) {
    case Overwrite::kDeclined:
      return Outcome::kNotOverwritten;
    case Overwrite::kUnknown:
      return Outcome::kUnwritableOutput;
    case Overwrite::kNew:
      run.output_mode = OutputGuard::Mode::kCreate;
      break;
    case Overwrite::kAllowed:
      break;
  }
  return Outcome::kPassed;
}

// The output is compared again once it is open: its name may have come to
// hold the input or a console file since it was checked (while the
// question waited). A file that another program put at the name of a new
// output meanwhile is asked about as any existing output.
[[gnu::noinline]] Outcome OpenOutput(Run& run) {
  std::set_new_handler(nullptr);  // from here on an unfinished output is removed
  auto shares_a_file = [&run](const FileId& id) {
    return SameFile(id, run.input_id) || ConsoleWritesInto(id, run);
  };
  OutputGuard::Opened opened =
      run.output.Open(run.names.output, run.output_mode, shares_a_file);
  if (opened == OutputGuard::Opened::kTaken) {
    if (AskToOverwrite(run.names.output, run.console) != Overwrite::kAllowed)
      return Outcome::kNotOverwritten;
    opened =
        run.output.Open(run.names.output, OutputGuard::Mode::kReplace, shares_a_file);
  }
  switch (opened) {
    case OutputGuard::Opened::kRefused:
      return Outcome::kSameFile;
    case OutputGuard::Opened::kFailed:
    case OutputGuard::Opened::kTaken:  // not from kReplace
      return Outcome::kUnwritableOutput;
    case OutputGuard::Opened::kYes:
      break;
  }
  return Outcome::kPassed;
}

// Makes the conversion's buffers, opens the output, runs the line loop
// into it and keeps it when it is complete; otherwise the guard removes
// it. The buffers come before the output is opened, so that memory that
// runs out for them leaves it untouched; the thread that writes the
// output's blocks starts last, and where it cannot, the blocks are
// written as they come. Kept out of line, so the line loop inlined here
// is not compiled among the checks before it (measured: fewer
// instructions a byte).
[[gnu::noinline]] Outcome Convert(Run& run) {
  TextReader reader(run.input);
  WriteBehind behind(run.output.file());
  TextWriter writer(run.output.file());
  writer.WriteBehind(behind);
  Outcome opened = OpenOutput(run);
  if (opened != Outcome::kPassed) return opened;
  run.console.Say(TextOf(Text::kProgress, run.names));
  behind.Start();
  LoopResult result = ConvertFile(reader, writer, run.console.errors);
  if (result == LoopResult::kDone && run.output.Keep()) return Outcome::kConverted;
  switch (result) {
    case LoopResult::kReadFailed:
      return Outcome::kUnreadableInput;
    case LoopResult::kOutOfMemory:
      return Outcome::kLineTooLong;
    default:
      return Outcome::kUnwritableOutput;
  }
}

// The steps of a run in their order; the first that does not pass ends it.
Outcome Steps(Run& run) {
  for (Outcome (*step)(Run&) :
       {CheckNames, OpenInput, CheckSharedFiles, AskBeforeOverwrite}) {
    Outcome outcome = step(run);
    if (outcome != Outcome::kPassed) return outcome;
  }
  return Convert(run);
}

}  // namespace

void EndForWantOfMemory() {
  // Written as it stands, the line ends as CR LF: nothing may be allocated.
  char message[64];
  char* end = message;
  for (const char* c = kTexts[static_cast<size_t>(Text::kMemoryRanOut)]; *c != '\0';
       ++c) {
    if (*c == '\n') *end++ = '\r';
    *end++ = *c;
  }
  File output(1);
  output.Write(message, static_cast<size_t>(end - message));
  output.Release();
  std::_Exit(kUnreadableInput);
}

void DisplayHelp(const std::string& programName, Console& console) {
  Names names;
  names.program = programName;
  console.Say(TextOf(Text::kUsage, names));
}

int RunUpcheat(const std::vector<std::string>& args, Console& console,
               const ConsoleFiles& files) {
  Names names(args);
  Outcome outcome;
  try {
    Run run(names, console, files);
    outcome = Steps(run);
  } catch (const std::bad_alloc&) {
    outcome = Outcome::kMemoryRanOut;
  }  // the files closed; an output that was not kept is removed here
  for (const auto& row : kOutcomes) {
    if (row.outcome != outcome) continue;
    console.errors.Flush();  // every report before the last message
    if (row.text == Text::kUsage) {
      DisplayHelp(names.program, console);
    } else {
      console.Say(TextOf(row.text, names));
    }
    console.output.Flush();
    return row.code;
  }
  return kUsage;  // not reached: every outcome is in the table
}

}  // namespace upcheat
