// Objects kept per thread. Each system's calls live in platform_threads_posix.cpp and
// platform_threads_windows.cpp.
#pragma once

#include <memory>

namespace kestrune {

// A place where each thread keeps one object of its own, destroyed by `destroy` when that thread
// ends. It stands in for thread_local objects with destructors: MinGW's runtime runs those after
// it has freed the thread's own storage, so a thread ending there would crash. A slot is made
// once and kept for the life of the process.
class ThreadSlot {
 public:
  using Destroy = void (*)(void* object);
  explicit ThreadSlot(Destroy destroy);
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;
  ~ThreadSlot();

  // False when the system had no slot left to give; get() is then always null.
  bool valid() const { return key_ != nullptr; }
  // The calling thread's object, or null when it has none yet.
  void* get() const;
  // Hands the calling thread's object to the slot, which destroys it when the thread ends.
  void set(void* object);

 private:
  struct Key;  // the system's index of the slot
  Destroy destroy_;
  std::unique_ptr<Key> key_;
};

// The calling thread's own T, made with T() on first use and destroyed when the thread ends.
template <class T>
T& threadObject() {
  static ThreadSlot* const slot = new ThreadSlot([](void* object) { delete static_cast<T*>(object); });
  if (!slot->valid()) {
    // No slot left: the object stays for the life of the process rather than the thread going
    // without one. A plain pointer is safe in thread_local storage, having no destructor.
    thread_local T* kept = nullptr;
    if (!kept) kept = new T();
    return *kept;
  }
  if (void* object = slot->get()) return *static_cast<T*>(object);
  auto owned = std::make_unique<T>();
  T& object = *owned;
  slot->set(owned.release());
  return object;
}

}  // namespace kestrune
