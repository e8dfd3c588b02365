#include "console_win32.h"

#include <windows.h>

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

}  // namespace

ConsoleSink::ConsoleSink(File& stream) : stream_(stream) {
  DWORD mode;
  console_ = GetConsoleMode(OsHandle(stream_), &mode) != 0;
}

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

}  // namespace upcheat
