// Tests of the files that only POSIX systems have a case for.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "file_io.h"

namespace upcheat {
namespace {

// A write into a full pipe that a signal interrupts returns what it has
// written so far, or fails with EINTR when it has written nothing; the
// gathered write goes on either way. For a while another thread keeps
// interrupting the writer while a slow reader empties a small pipe.
TEST(FileTest, WritePartsGoesOnAfterInterruptedWrites) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);
  struct sigaction tick {
  }, old_tick{};
  tick.sa_handler = [](int) {};  // no SA_RESTART: writes return early
  ASSERT_EQ(sigaction(SIGUSR1, &tick, &old_tick), 0);
  std::string received;
  std::thread reader([&received, fd = pipe_ends[0]] {
    usleep(20000);  // the pipe fills, and writes into it wait with nothing done
    char block[1000];
    for (ssize_t count; (count = read(fd, block, sizeof block)) > 0;) {
      received.append(block, static_cast<size_t>(count));
      usleep(100);
    }
  });
  pthread_t writer = pthread_self();
  std::thread ticker([writer] {
    for (int i = 0; i < 300; ++i) {
      pthread_kill(writer, SIGUSR1);
      usleep(1000);
    }
  });
  const std::string first(100000, 'a'), second(150000, 'b'), third(50000, 'c');
  const std::string_view parts[] = {first, second, third};
  File out(pipe_ends[1]);
  EXPECT_TRUE(out.WriteParts(parts, 3));
  ticker.join();
  EXPECT_TRUE(out.Close());
  reader.join();
  close(pipe_ends[0]);
  sigaction(SIGUSR1, &old_tick, nullptr);
  EXPECT_TRUE(received == first + second + third) << received.size();
}

}  // namespace
}  // namespace upcheat
