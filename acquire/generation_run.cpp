/*
 * Implements the run's shared counters, each changed under runLock, and the RunGate that pauses
 * and stops workers. RunGate takes effects_ before mutex_ in every path that holds both, so stop()
 * cannot slip in while an effect or the package commit is under way. StageContext routes its log
 * lines through the gate when it has one.
 */
#include "acquire/generation_run.h"

#include "acquire/stage_context.h"
#include "base/operation_log.h"
#include "base/utf8_path.h"

namespace kestrune {

std::filesystem::path GenerationRun::pictureFolder() const {
  return pathFromUtf8(outputFolder + packageBaseName);
}

std::optional<std::int32_t> GenerationRun::takeNextItem() {
  std::lock_guard lock(runLock);
  // Pre-increment hands out 1..totalItems: with totalItems 3 the calls return 1, 2, 3, then
  // nullopt; with 0 items the first call already returns nullopt.
  if (nextItem >= totalItems) return std::nullopt;
  return ++nextItem;
}

void GenerationRun::appendFinished(std::string_view recordBytes) {
  std::lock_guard lock(runLock);
  finished.append(recordBytes);
  ++successCount;
}

void GenerationRun::countItemDone(bool packaged) {
  std::lock_guard lock(runLock);
  ++itemsDone;
  if (!packaged) ++itemsFailed;
}

bool RunGate::proceed() {
  std::unique_lock lock(mutex_);
  // A stop also ends the wait, so paused workers wake and leave instead of staying blocked.
  resumed_.wait(lock, [this] { return !paused_ || stopped_; });
  return !stopped_;
}

void RunGate::pause() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void RunGate::resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  resumed_.notify_all();
}

bool RunGate::stop() {
  {
    // The exclusive lock waits for every running unlessStopped effect or commit to finish first.
    std::unique_lock effects(effects_);
    std::lock_guard lock(mutex_);
    if (committed_) return false;
    stopped_ = true;
  }
  stopSource_.request_stop();
  resumed_.notify_all();
  return true;
}

bool RunGate::paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

bool RunGate::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

bool RunGate::unlessStopped(const std::function<void()>& effect) {
  std::shared_lock effects(effects_);
  if (stopped()) return false;
  effect();
  return true;
}

bool RunGate::commit(const std::function<void()>& commit) {
  std::unique_lock effects(effects_);
  if (stopped()) return false;
  commit();
  // committed_ is set while effects_ is still held exclusively, so no stop() can land between the
  // write and this flag.
  std::lock_guard lock(mutex_);
  committed_ = true;
  return true;
}

// Without a gate a stage never waits and never stops.
bool StageContext::proceed() const { return gate == nullptr || gate->proceed(); }

void StageContext::log(std::string_view message, LogLineKind kind) const {
  if (gate == nullptr) {
    appendLogLine(logSink, message, kind);
    return;
  }
  gate->unlessStopped([&] { appendLogLine(logSink, message, kind); });
}

void StageContext::logItem(int itemNumber, std::string_view message) const {
  log("  线程：" + std::to_string(workerNumber) + "  第：" + std::to_string(itemNumber) + "/" +
      std::to_string(totalItems) + " 个宝贝 " + std::string(message) + "\r\n");
}

}  // namespace kestrune
