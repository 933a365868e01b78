#include "base/spare_threads.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrune {

namespace {

// The threads stay until the program ends; they are as many as jobs ever ran at once (the five
// workers' pictures), and an idle one costs only its stack.
class SpareThreads {
 public:
  SpareThreads() = default;
  SpareThreads(const SpareThreads&) = delete;
  SpareThreads& operator=(const SpareThreads&) = delete;

  ~SpareThreads() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      threads = std::move(threads_);
    }
    woken_.notify_all();
    for (std::thread& thread : threads) thread.join();
  }

  void run(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    // Every job handed over has an idle thread of its own waiting for it.
    if (idle_ > 0) {
      --idle_;
      jobs_.push_back(std::move(job));
      woken_.notify_one();
      return;
    }
    threads_.emplace_back([this, first = std::move(job)]() mutable { serve(std::move(first)); });
  }

 private:
  void serve(std::function<void()> job) {
    for (;;) {
      job();
      job = nullptr;
      std::unique_lock lock(mutex_);
      ++idle_;
      woken_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
  }

  std::mutex mutex_;
  std::condition_variable woken_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  int idle_ = 0;
  bool stopping_ = false;
};

SpareThreads& spareThreads() {
  static SpareThreads threads;
  return threads;
}

}  // namespace

void runOnSpareThread(std::function<void()> job) { spareThreads().run(std::move(job)); }

}  // namespace kestrune
