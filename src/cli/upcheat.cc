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
#include "overwrite_check.h"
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

// A step of a run that passed: the run goes on. Every other step ends it
// by a row of the table of ends (upcheat.h).
constexpr const RunEnd* kPassed = nullptr;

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

// A message of the table with the names put in.
std::string TextOf(const char* text, const Names& names) {
  std::string message;
  for (const char* c = text; *c != '\0'; ++c) {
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

// Whether a console stream's file `stream` is the file `id`. Only plain
// files count (the null device may be all of them); a stream that cannot
// be looked at may be that file. Null: not a file.
bool WritesInto(const File* stream, const FileId& id) {
  FileId looked_at;
  return stream != nullptr &&
         (!stream->Identify(looked_at) || (looked_at.regular && SameFile(looked_at, id)));
}

// Silences every console stream that writes into the file `id`, so that
// the file stays as it was, and says whether there was one: then the run
// must stop.
bool SilenceStreamsInto(const FileId& id, Run& run) {
  bool any = false;
  const std::pair<const File*, TextWriter*> streams[] = {
      {run.console_files.output, &run.console.output},
      {run.console_files.errors, &run.console.errors}};
  for (const auto& [file, writer] : streams) {
    if (!WritesInto(file, id)) continue;
    writer->Silence();
    any = true;
  }
  return any;
}

const RunEnd* CheckNames(Run& run) {
  if (run.names.input.empty() ||
      (run.names.output.empty() && !MakeOutputName(run.names.input, run.names.output)))
    return &kUsage;
  if (SameNameIgnoringCase(run.names.input, run.names.output)) return &kSameFile;
  return kPassed;
}

const RunEnd* OpenInput(Run& run) {
  if (!run.input.OpenForReading(run.names.input) || !run.input.Identify(run.input_id) ||
      run.input.IsFolder())
    return &kUnreadableInput;
  return kPassed;
}

// Refuses a run whose output is the input under another name, or whose
// console writes into one of its files. A name that cannot be looked up
// is left to the check on the opened output.
const RunEnd* CheckSharedFiles(Run& run) {
  if (SilenceStreamsInto(run.input_id, run)) return &kSameFile;
  FileId output;
  if (IdentifyPath(run.names.output, output) == Lookup::kFound &&
      (SameFile(run.input_id, output) || SilenceStreamsInto(output, run)))
    return &kSameFile;
  return kPassed;
}

// Whether standard input is the input file (`upcheat /dev/stdin out.dat`):
// then an answer would take the conversion's bytes. A stream that cannot
// be looked at may be that file.
bool ConsoleReadsInput(const Run& run) {
  const File* file = run.console_files.input;
  FileId stream;
  return file != nullptr && (!file->Identify(stream) || SameFile(stream, run.input_id));
}

const RunEnd* AskBeforeOverwrite(Run& run) {
  run.console.answers_allowed = !ConsoleReadsInput(run);
  switch (ExistFile(run.names.output, run.console)) {
    case Overwrite::kDeclined:
      return &kNotOverwritten;
    case Overwrite::kUnknown:
      return &kUnwritableOutput;
    case Overwrite::kNew:
      run.output_mode = OutputGuard::Mode::kCreate;
      break;
    case Overwrite::kAllowed:
      break;
  }
  return kPassed;
}

// The output is compared again once it is open: its name may have come to
// hold the input or a console file since it was checked (while the
// question waited). A file that another program put at the name of a new
// output meanwhile is asked about as any existing output.
[[gnu::noinline]] const RunEnd* OpenOutput(Run& run) {
  std::set_new_handler(nullptr);  // from here on an unfinished output is removed
  auto shares_a_file = [&run](const FileId& id) {
    return SameFile(id, run.input_id) || SilenceStreamsInto(id, run);
  };
  OutputGuard::Opened opened =
      run.output.Open(run.names.output, run.output_mode, shares_a_file);
  if (opened == OutputGuard::Opened::kTaken) {
    if (AskToOverwrite(run.names.output, run.console) != Overwrite::kAllowed)
      return &kNotOverwritten;
    opened =
        run.output.Open(run.names.output, OutputGuard::Mode::kReplace, shares_a_file);
  }
  switch (opened) {
    case OutputGuard::Opened::kRefused:
      return &kSameFile;
    case OutputGuard::Opened::kFailed:
    case OutputGuard::Opened::kTaken:  // not from kReplace
      return &kUnwritableOutput;
    case OutputGuard::Opened::kYes:
      break;
  }
  return kPassed;
}

// Makes the conversion's buffers, opens the output, runs the line loop
// into it and keeps it when it is complete; otherwise the guard removes
// it. The buffers come before the output is opened, so that memory that
// runs out for them leaves it untouched; the thread that writes the
// output's blocks starts last, and where it cannot, the blocks are
// written as they come. Kept out of line, so the line loop inlined here
// is not compiled among the checks before it (measured: fewer
// instructions a byte).
[[gnu::noinline]] const RunEnd* Convert(Run& run) {
  TextReader reader(run.input);
  WriteBehind behind(run.output.file());
  TextWriter writer(run.output.file());
  writer.WriteBehind(behind);
  const RunEnd* opened = OpenOutput(run);
  if (opened != kPassed) return opened;
  run.console.Say(TextOf(kProgressLine, run.names));
  behind.Start();
  LoopResult result = ConvertFile(reader, writer, run.console.errors);
  if (result == LoopResult::kDone && run.output.Keep()) return &kConverted;
  switch (result) {
    case LoopResult::kReadFailed:
      return &kUnreadableInput;
    case LoopResult::kOutOfMemory:
      return &kLineTooLong;
    default:
      return &kUnwritableOutput;
  }
}

// The steps of a run in their order; the first that does not pass ends it.
const RunEnd* Steps(Run& run) {
  for (const RunEnd* (*step)(Run&) :
       {CheckNames, OpenInput, CheckSharedFiles, AskBeforeOverwrite}) {
    const RunEnd* end = step(run);
    if (end != kPassed) return end;
  }
  return Convert(run);
}

}  // namespace

void EndForWantOfMemory() {
  // Written as it stands, the line ends as CR LF: nothing may be allocated.
  char message[64];
  char* end = message;
  for (const char* c = kMemoryRanOut.message; *c != '\0'; ++c) {
    if (*c == '\n') *end++ = '\r';
    *end++ = *c;
  }
  File output(1);
  output.Write(message, static_cast<size_t>(end - message));
  output.Release();
  std::_Exit(kMemoryRanOut.code);
}

void DisplayHelp(const std::string& programName, Console& console) {
  Names names;
  names.program = programName;
  console.Say(TextOf(kUsage.message, names));
}

int RunUpcheat(const std::vector<std::string>& args, Console& console,
               const ConsoleFiles& files) {
  Names names(args);
  const RunEnd* end;
  try {
    Run run(names, console, files);
    end = Steps(run);
  } catch (const std::bad_alloc&) {
    end = &kMemoryRanOut;
  }  // the files closed; an output that was not kept is removed here
  console.errors.Flush();  // every report before the last message
  console.Say(TextOf(end->message, names));
  console.output.Flush();
  return end->code;
}

}  // namespace upcheat
