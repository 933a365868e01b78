/*
 * Gives ThreadSlot its Windows form over fiber-local storage. Its callback ends each thread's
 * stored value, which holds the object with its destroy function, when the thread ends.
 */
#include "base/platform_threads.h"

#include <windows.h>

#include "base/platform_threads_value.h"

namespace kestrune {

namespace {

// Fiber-local storage calls back when its thread ends, before the thread's storage goes.
void WINAPI endFiberSlotValue(void* value) { thread_slot_value::end(value); }

}  // namespace

struct ThreadSlot::Key {
  DWORD index;
};

ThreadSlot::ThreadSlot(Destroy destroy) : destroy_(destroy) {
  const DWORD index = FlsAlloc(endFiberSlotValue);
  // Out of indexes, key_ stays empty, so valid() is false and threadObject keeps one object per
  // thread for the life of the process.
  if (index != FLS_OUT_OF_INDEXES) key_ = std::make_unique<Key>(Key{index});
}

ThreadSlot::~ThreadSlot() = default;

void* ThreadSlot::get() const {
  if (!key_) return nullptr;
  return thread_slot_value::objectOf(FlsGetValue(key_->index));
}

void ThreadSlot::set(void* object) {
  if (!key_) return;
  void* earlier = FlsGetValue(key_->index);
  FlsSetValue(key_->index, thread_slot_value::make(destroy_, object));
  thread_slot_value::end(earlier);
}

}  // namespace kestrune
