// hold_open FILE SHARING: opens FILE for reading as another program (a
// backup tool, an editor, an indexer) holds a file, sharing it only as
// SHARING says (r: reading; rw: reading and writing; never its deletion),
// writes "held" on its standard output and keeps the file open until its
// standard input ends. A test helper.

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 125;
  DWORD sharing = FILE_SHARE_READ;
  if (std::wstring(argv[2]) == L"rw") sharing |= FILE_SHARE_WRITE;
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 126;
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  CloseHandle(file);
  return 0;
}
