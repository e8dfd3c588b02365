#include "write_behind.h"

#include <new>
#include <system_error>

#ifndef _WIN32
#include "signals_held_posix.h"
#endif

namespace upcheat {

void WriteBehind::Start() {
#ifndef _WIN32
  // Held in the thread for good (Ctrl-C on Windows has a thread of its own).
  SignalsHeld held(AllSignals());
#endif
  try {
    thread_ = std::thread(&WriteBehind::Run, this);
  } catch (const std::system_error&) {
    // no thread: the blocks are written as they come
  } catch (const std::bad_alloc&) {
  }
}

WriteBehind::~WriteBehind() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  handed_.notify_one();
  thread_.join();
}

void WriteBehind::Hand(const char* data, size_t size) {
  if (!thread_.joinable()) {
    if (!failed_ && !sink_.Write(data, size)) failed_ = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    block_ = data;
    size_ = size;
  }
  handed_.notify_one();
}

bool WriteBehind::Settle() {
  std::unique_lock<std::mutex> lock(mutex_);
  written_.wait(lock, [this] { return block_ == nullptr; });
  return !failed_;
}

// After a failed write the blocks that follow are handed back unwritten.
void WriteBehind::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    handed_.wait(lock, [this] { return block_ != nullptr || ending_; });
    if (block_ == nullptr) return;  // ending, nothing left to write
    if (!failed_) {
      const char* block = block_;
      size_t size = size_;
      lock.unlock();
      bool written = sink_.Write(block, size);
      lock.lock();
      failed_ = !written;
    }
    block_ = nullptr;
    written_.notify_one();
  }
}

}  // namespace upcheat
