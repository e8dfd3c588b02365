// The conversion driver: the command line, the checks on the two names, the
// files, the run of the line loop (line_loop.h) and the exit code.
//
// RunUpcheat is the whole program apart from the process's start-up; the
// tests call it in-process with a console of their own.

#ifndef UPCHEAT_UPCHEAT_H_
#define UPCHEAT_UPCHEAT_H_

#include <string>
#include <vector>

#include "console.h"
#include "file_io.h"

namespace upcheat {

// How a run ends: a row for each way, with its exit code and its last
// message. In a message %i stands for the input name, %o for the output
// name and %p for the program's name; every run ends by one of these rows.
struct RunEnd {
  int code;
  const char* message;
};

inline constexpr RunEnd kConverted{0, "\nConversion ended !\n\n"};
inline constexpr RunEnd kSameFile{
    1, "Input and Output files must have a different name !\n\n"};
inline constexpr RunEnd kUnreadableInput{2, "\nUnable to read '%i' !\n\n"};
inline constexpr RunEnd kLineTooLong{
    2, "\nUnable to read '%i' : a line is too long for the memory available !\n\n"};
inline constexpr RunEnd kMemoryRanOut{2,
                                      "\nUnable to convert : the memory ran out !\n\n"};
inline constexpr RunEnd kUnwritableOutput{3, "\nUnable to write '%o' !\n\n"};
inline constexpr RunEnd kNotOverwritten{4, "\nFile '%o' not overwritten !\n\n"};
inline constexpr RunEnd kUsage{99, "Syntax : %p <CheatFileIn> [<CheatFileOut>]\n\n"};

// Shown as the conversion starts; the usage line is kUsage's message.
inline constexpr char kProgressLine[] = "\nConverting '%i' into '%o' .... ";

// Prints the usage line with the program's name.
void DisplayHelp(const std::string& programName, Console& console);

// The files behind the console's streams, so that the run never writes
// its messages into its own input or output, nor takes an answer from its
// input. Null: not a file.
struct ConsoleFiles {
  const File* output = nullptr;
  const File* errors = nullptr;
  const File* input = nullptr;
};

// For memory that runs out before the run opens its output: writes the
// program's message for it on standard output and ends the process with
// kMemoryRanOut's code, with nothing touched. `main` makes it the new handler
// (std::set_new_handler) before anything else, so that it holds also where
// no exception could be thrown; RunUpcheat takes it away before it opens
// the output, and from there on memory that runs out is caught, and an
// unfinished output removed.
[[noreturn]] void EndForWantOfMemory();

// `args` are the command-line words, the program's name first. Writes
// everything it has to say to `console`, flushing both of its output
// streams at the end, and returns the exit code.
int RunUpcheat(const std::vector<std::string>& args, Console& console,
               const ConsoleFiles& files = ConsoleFiles());

}  // namespace upcheat

#endif  // UPCHEAT_UPCHEAT_H_
