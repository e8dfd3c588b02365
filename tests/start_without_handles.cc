// start_without_handles PROGRAM [ARG...]: starts PROGRAM on Windows with no
// standard input, output or error handle at all and no console, as a
// service or a scheduled task may start it, and returns its exit code.
// A test helper.

#include <windows.h>

#include <string>

namespace {

// One command-line word quoted so that the C runtime gives it back as it is.
std::wstring Quoted(const wchar_t* word) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t* c = word; *c != L'\0'; ++c) {
    if (*c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(*c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += *c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 125;
  std::wstring command;
  for (int i = 1; i < argc; ++i) command += (i > 1 ? L" " : L"") + Quoted(argv[i]);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // all three left null
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, DETACHED_PROCESS,
                      nullptr, nullptr, &startup, &process))
    return 126;
  DWORD code = 127;
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
