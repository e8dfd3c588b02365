// The I/O floor of a run for the benchmark: reads IN in blocks of 256 KiB
// and writes OUT_SIZE bytes to OUT in blocks of the same size, as the
// program reads its input and writes its output, with no conversion at
// all. OUT is created (or emptied when it exists, as a shell's > does);
// each block written is what was read last, and the output keeps pace
// with the input: after each read the bytes written are the same share of
// OUT_SIZE as the bytes read are of IN.
//
// io_floor IN OUT OUT_SIZE

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const size_t kBlock = 256 * 1024;

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t count = write(fd, data, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    data += count;
    size -= static_cast<size_t>(count);
  }
  return true;
}

// Writes from `block` until `written` reaches `target`, a block at most
// each time.
bool WriteUpTo(int fd, const std::vector<char>& block, long long& written,
               long long target) {
  while (written < target) {
    auto count = static_cast<size_t>(std::min<long long>(target - written, kBlock));
    if (!WriteAll(fd, block.data(), count)) return false;
    written += static_cast<long long>(count);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: io_floor IN OUT OUT_SIZE\n");
    return 2;
  }
  int in = open(argv[1], O_RDONLY);
  struct stat info;
  if (in < 0 || fstat(in, &info) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) {
    std::perror(argv[2]);
    return 1;
  }
  long long in_size = info.st_size, out_size = std::atoll(argv[3]);
  long long read_so_far = 0, written = 0;
  std::vector<char> block(kBlock, 'x');
  bool fine = true;
  for (;;) {
    ssize_t count = read(in, block.data(), kBlock);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) fine = false;
    if (count <= 0) break;
    read_so_far += count;
    long long target = in_size > 0 ? out_size * read_so_far / in_size : out_size;
    if (!WriteUpTo(out, block, written, std::min(target, out_size))) {
      fine = false;
      break;
    }
  }
  fine = fine && WriteUpTo(out, block, written, out_size);
  if (close(out) != 0 || close(in) != 0 || !fine) {
    std::perror("io_floor");
    return 1;
  }
  return 0;
}
