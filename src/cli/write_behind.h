// The output's blocks written by a second thread while the line loop fills
// the next one (TextWriter::WriteBehind). The thread only writes: each
// block is handed over, written where it lies and handed back, one at a
// time, so the writes keep their order and the output takes one buffer
// more, never a copy. It holds every signal back, so that the interrupting
// signals reach the main thread, as without it.

#ifndef UPCHEAT_WRITE_BEHIND_H_
#define UPCHEAT_WRITE_BEHIND_H_

#include <condition_variable>
#include <mutex>
#include <thread>

#include "text_stream.h"

namespace upcheat {

class WriteBehind : public BlockSink {
 public:
  explicit WriteBehind(ByteSink& sink) : sink_(sink) {}
  // Starts the thread; until then, and where none can be started (no
  // memory for it), Hand() writes at once.
  void Start();
  // Waits for the block being written and ends the thread.
  ~WriteBehind() override;
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  void Hand(const char* data, size_t size) override;
  bool Settle() override;

 private:
  void Run();

  ByteSink& sink_;
  std::mutex mutex_;
  std::condition_variable handed_;   // a block or the end has come
  std::condition_variable written_;  // the block is written
  const char* block_ = nullptr;      // the block to write, null when none
  size_t size_ = 0;
  bool failed_ = false;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace upcheat

#endif  // UPCHEAT_WRITE_BEHIND_H_
