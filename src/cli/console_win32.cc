#include "console_win32.h"

#include "file_io_win32.h"

namespace upcheat {

namespace {

// How much of `text` ends with whole UTF-8 characters: a character cut at
// the end is left for the next write. (Bytes that are no UTF-8 at all are
// passed on, and shown as replacement characters.)
size_t WholeCharacters(const std::string& text) {
  size_t size = text.size();
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    unsigned char c = static_cast<unsigned char>(text[size - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? size - back : size;
  }
  return size;
}

// The run's exit code while the program waits for a key, for the handler
// of console events, which runs on a thread of its own.
UINT exit_code_of_the_run = 0;

// The window closed, Ctrl-C or Ctrl-Break while the program waits: the run
// is over, and ends with its own code. (This handler, added last, comes
// before the one that ends an unfinished run as interrupted.)
BOOL WINAPI EndWithTheRunsCode(DWORD) { ExitProcess(exit_code_of_the_run); }

bool IsConsole(const File& stream) {
  DWORD mode;
  return GetConsoleMode(OsHandle(stream), &mode) != 0;
}

}  // namespace

ConsoleSink::ConsoleSink(File& stream) : stream_(stream), console_(IsConsole(stream)) {}

bool ConsoleSink::Write(const char* data, size_t size) {
  return console_ ? WriteToConsole(data, size) : stream_.Write(data, size);
}

bool ConsoleSink::WriteParts(const std::string_view* parts, size_t count) {
  if (!console_) return stream_.WriteParts(parts, count);
  for (size_t i = 0; i < count; ++i) {
    if (!WriteToConsole(parts[i].data(), parts[i].size())) return false;
  }
  return true;
}

bool ConsoleSink::WriteToConsole(const char* data, size_t size) {
  pending_.append(data, size);
  size_t whole = WholeCharacters(pending_);
  std::wstring wide = Utf16(pending_.substr(0, whole));
  pending_.erase(0, whole);
  const wchar_t* text = wide.data();
  size_t left = wide.size();
  while (left > 0) {
    DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left), written = 0;
    if (!WriteConsoleW(OsHandle(stream_), text, chunk, &written, nullptr) || written == 0)
      return false;
    text += written;
    left -= written;
  }
  return true;
}

bool AloneOnConsole(const File& input, const File& output) {
  DWORD processes[2];
  return IsConsole(input) && IsConsole(output) &&
         GetConsoleProcessList(processes, 2) == 1;
}

void WaitForKey(const File& input, TextWriter& messages, int exit_code) {
  exit_code_of_the_run = static_cast<UINT>(exit_code);
  SetConsoleCtrlHandler(EndWithTheRunsCode, TRUE);
  HANDLE console = OsHandle(input);
  messages.Write("Press any key to close this window.\n");
  if (!messages.Flush()) return;  // no window left to keep open
  INPUT_RECORD event;
  DWORD count;
  while (ReadConsoleInputW(console, &event, 1, &count)) {
    if (count == 1 && EndsWait(event)) return;
  }
}

bool EndsWait(const INPUT_RECORD& event) {
  if (event.EventType != KEY_EVENT || !event.Event.KeyEvent.bKeyDown) return false;
  switch (event.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return false;
    default:
      return true;
  }
}

}  // namespace upcheat
