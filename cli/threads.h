// The few threading pieces `tka a` needs, on Win32 and POSIX alike (the Windows toolchain's C++ library
// has no std::thread): a lock, a condition to wait on, a thread that runs a function, the core count.
#ifndef TKA_CLI_THREADS_H
#define TKA_CLI_THREADS_H

#include <functional>

namespace tka {

class Condition;

class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void Acquire();
  void Release();

 private:
  friend class Condition;
  void* state_;
};

// Holds a Lock for a scope.
class Held {
 public:
  explicit Held(Lock& lock) : lock_(lock) { lock_.Acquire(); }
  ~Held() { lock_.Release(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  Lock& lock_;
};

class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;
  // Releases the held lock while it waits; holds it again on return (which may be spurious).
  void Wait(Lock& lock);
  void WakeAll();

 private:
  void* state_;
};

class Thread {
 public:
  Thread() {}
  ~Thread();  // joins a thread still running
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  bool Start(std::function<void()> work);
  void Join();

 private:
  std::function<void()> work_;
  void* handle_ = nullptr;
};

// The processors this process may run on (at least 1).
unsigned CoreCount();

}  // namespace tka

#endif
