// What a thread slot holds for one thread, alike on every system: the object and how to destroy
// it, since the system's callback at thread end receives the stored value alone. Included by the
// platform_threads sources alone.
#pragma once

#include "base/platform_threads.h"

namespace kestrune::thread_slot_value {

struct Value {
  ThreadSlot::Destroy destroy;
  void* object;
};

inline void* make(ThreadSlot::Destroy destroy, void* object) { return new Value{destroy, object}; }

inline void* objectOf(void* value) { return value ? static_cast<Value*>(value)->object : nullptr; }

// Destroys the object a value holds, and the value; nothing for none.
inline void end(void* value) {
  if (!value) return;
  auto* held = static_cast<Value*>(value);
  held->destroy(held->object);
  delete held;
}

}  // namespace kestrune::thread_slot_value
