/*
 * Stands in for a UI thread: run threads queue work through postToUi under one lock and wake the
 * waiting owner, whose thread drains the queue with runPostedTasks or runUntilIdle, while item
 * outcomes from workers collect under a second lock.
 */
#include "acquire/windowless_front_end.h"

#include "acquire/generation_controller.h"

namespace kestrune {

void WindowlessFrontEnd::postToUi(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  posted_.notify_one();
}

void WindowlessFrontEnd::itemDone(const ItemOutcome& outcome) {
  std::lock_guard lock(outcomesMutex_);
  outcomes_.push_back(outcome);
}

std::vector<ItemOutcome> WindowlessFrontEnd::outcomes() const {
  std::lock_guard lock(outcomesMutex_);
  return outcomes_;
}

void WindowlessFrontEnd::runPostedTasks(std::chrono::milliseconds wait) {
  std::deque<std::function<void()>> tasks;
  {
    std::unique_lock lock(mutex_);
    // The predicate returns at once when work is already queued and ignores spurious wakes.
    posted_.wait_for(lock, wait, [this] { return !tasks_.empty(); });
    tasks.swap(tasks_);
  }
  // Tasks run with the lock released, so one that posts more work does not deadlock; that work
  // waits for the next call.
  for (auto& task : tasks) task();
}

bool WindowlessFrontEnd::runUntilIdle(const GenerationController& controller,
                                      std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (controller.state() == RunState::Running) {
    if (std::chrono::steady_clock::now() >= end) return false;
    runPostedTasks(std::chrono::milliseconds(10));
  }
  // Work posted just before the state changed, if any.
  runPostedTasks(std::chrono::milliseconds(0));
  return true;
}

}  // namespace kestrune
