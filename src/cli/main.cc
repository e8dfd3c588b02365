// upcheat IN [OUT]: converts a cheat file from the old line format to the
// new one. Everything but the start-up lives in the upcheat library.

#include <new>
#include <string>
#include <vector>

#include "console.h"
#include "file_io.h"
#include "output_guard.h"
#include "upcheat.h"

#ifdef _WIN32
#include <windows.h>

#include "console_win32.h"
#endif

namespace {

int RunOnStandardStreams(const std::vector<std::string>& args) {
  // Before any file is opened: a closed standard descriptor would be given
  // to a file of the run, which would then become its console.
  if (!upcheat::OpenClosedStandardStreams()) return upcheat::kUnwritableOutput.code;
  upcheat::TakeOverFailingWrites();
  for (int fd = 0; fd <= 2; ++fd) upcheat::SetBinaryMode(fd);
  upcheat::File in(0), out(1), err(2);
#ifdef _WIN32
  upcheat::ConsoleSink out_sink(out), err_sink(err);  // UTF-16 on a console
#else
  upcheat::File &out_sink = out, &err_sink = err;
#endif
  out.OnBrokenPipe(upcheat::EndOnBrokenPipe);
  err.OnBrokenPipe(upcheat::EndOnBrokenPipe);
  upcheat::TextReader answers(in, 1);  // read no more than the answer
  bool terminal = upcheat::IsTerminal(1);
  upcheat::TextWriter messages(out_sink, 4096);
  // Reports show one by one on a terminal; redirected, they go out together.
  upcheat::TextWriter errors(err_sink,
                             upcheat::IsTerminal(2) ? 0 : upcheat::kReportBlock);
  upcheat::Console console{answers, messages, errors, terminal,
                           upcheat::IsTerminal(0) ? &in : nullptr};
  int code = upcheat::RunUpcheat(args, console, upcheat::ConsoleFiles{&out, &err, &in});
#ifdef _WIN32
  // Explorer closes the window as the run ends: it stays until the last
  // message has been read.
  if (upcheat::AloneOnConsole(in, out)) upcheat::WaitForKey(in, messages, code);
#endif
  // The standard streams belong to the caller: not closed here.
  in.Release();
  out.Release();
  err.Release();
  return code;
}

}  // namespace

#ifdef _WIN32

std::string Utf8(const wchar_t* wide) {
  int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], size, nullptr, nullptr);
  utf8.pop_back();  // the terminator
  return utf8;
}

int wmain(int argc, wchar_t** argv) {
  std::set_new_handler(upcheat::EndForWantOfMemory);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(Utf8(argv[i]));
  return RunOnStandardStreams(args);
}

#else

int main(int argc, char** argv) {
  std::set_new_handler(upcheat::EndForWantOfMemory);
  return RunOnStandardStreams(std::vector<std::string>(argv, argv + argc));
}

#endif
