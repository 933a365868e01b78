/*
 * Gives ThreadSlot its POSIX form: a pthread key whose destructor ends each thread's stored value,
 * which holds the object together with its destroy function.
 */
#include "base/platform_threads.h"

#include <pthread.h>

#include "base/platform_threads_value.h"

namespace kestrune {

struct ThreadSlot::Key {
  pthread_key_t key;
};

ThreadSlot::ThreadSlot(Destroy destroy) : destroy_(destroy) {
  pthread_key_t key;
  if (pthread_key_create(&key, thread_slot_value::end) == 0) key_ = std::make_unique<Key>(Key{key});
}

ThreadSlot::~ThreadSlot() = default;

void* ThreadSlot::get() const {
  if (!key_) return nullptr;
  return thread_slot_value::objectOf(pthread_getspecific(key_->key));
}

void ThreadSlot::set(void* object) {
  if (!key_) return;
  void* earlier = pthread_getspecific(key_->key);
  pthread_setspecific(key_->key, thread_slot_value::make(destroy_, object));
  // Replacing a value destroys the object held before; the key's destructor runs only for the
  // value present when the thread ends.
  thread_slot_value::end(earlier);
}

}  // namespace kestrune
