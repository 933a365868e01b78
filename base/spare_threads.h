// Threads for short jobs that must start at once beside the caller's own work (an item's picture
// downloads while its stages go on): a job never waits in a queue behind another, it takes a
// thread kept idle from an earlier job, or a new one. A thread of its own for every picture cost
// more processor time than the picture's download; the threads are kept for the run's next items.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace kestrune {

// Runs `job` on a thread now. Throws std::system_error when no thread can be had, as starting
// a thread does.
void runOnSpareThread(std::function<void()> job);

// The same for a job with a result, given through the future (an exception too). Unlike a
// future of std::async, this one does not wait for the job when it is destroyed: the caller
// waits for every job that uses its data.
template <class Job>
std::future<std::invoke_result_t<Job>> startOnSpareThread(Job job) {
  auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Job>()>>(std::move(job));
  std::future<std::invoke_result_t<Job>> result = task->get_future();
  runOnSpareThread([task] { (*task)(); });
  return result;
}

}  // namespace kestrune
