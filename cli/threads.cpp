/*
 * Implements the lock, condition, thread and core count twice: on Win32 with slim reader/writer
 * locks, condition variables and CreateThread, elsewhere with the C++ standard library. The native
 * objects sit behind void pointers, so every use casts back to the type its constructor or Start
 * created. A waiter holds the Lock, tests its own state in a loop around Wait, and is woken by
 * WakeAll.
 */
#include "cli/threads.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace tka {

#ifdef _WIN32

Lock::Lock() : state_(new SRWLOCK) { InitializeSRWLock(static_cast<SRWLOCK*>(state_)); }
Lock::~Lock() { delete static_cast<SRWLOCK*>(state_); }
// Not recursive: a thread that acquires a Lock it already holds blocks itself.
void Lock::Acquire() { AcquireSRWLockExclusive(static_cast<SRWLOCK*>(state_)); }
void Lock::Release() { ReleaseSRWLockExclusive(static_cast<SRWLOCK*>(state_)); }

Condition::Condition() : state_(new CONDITION_VARIABLE) {
  InitializeConditionVariable(static_cast<CONDITION_VARIABLE*>(state_));
}
Condition::~Condition() { delete static_cast<CONDITION_VARIABLE*>(state_); }
void Condition::Wait(Lock& lock) {
  // The final 0 says that the lock is held in exclusive mode, the mode Acquire takes it in.
  SleepConditionVariableSRW(static_cast<CONDITION_VARIABLE*>(state_), static_cast<SRWLOCK*>(lock.state_),
                            INFINITE, 0);
}
void Condition::WakeAll() { WakeAllConditionVariable(static_cast<CONDITION_VARIABLE*>(state_)); }

namespace {
// The argument points at the Thread's own work_, which is borrowed and must outlive the run.
DWORD WINAPI RunThread(void* work) {
  (*static_cast<std::function<void()>*>(work))();
  return 0;
}
}  // namespace

bool Thread::Start(std::function<void()> work) {
  // Stored before the thread is created, since that thread may run at once. Call Start only while
  // no earlier thread awaits its Join.
  work_ = std::move(work);
  handle_ = CreateThread(nullptr, 0, RunThread, &work_, 0, nullptr);
  return handle_ != nullptr;
}

// Clearing the handle makes a second Join, or the destructor after a Join, do nothing.
void Thread::Join() {
  if (handle_ == nullptr) return;
  WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
  CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

unsigned CoreCount() {
  DWORD_PTR process = 0, system = 0;
  unsigned count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    // Each step clears the lowest set bit, so the loop runs once per allowed processor: 1011
    // becomes 1010, 1000, 0 and counts 3.
    for (; process != 0; process &= process - 1) ++count;
  }
  return count != 0 ? count : 1;
}

#else

Lock::Lock() : state_(new std::mutex) {}
Lock::~Lock() { delete static_cast<std::mutex*>(state_); }
void Lock::Acquire() { static_cast<std::mutex*>(state_)->lock(); }
void Lock::Release() { static_cast<std::mutex*>(state_)->unlock(); }

Condition::Condition() : state_(new std::condition_variable) {}
Condition::~Condition() { delete static_cast<std::condition_variable*>(state_); }
void Condition::Wait(Lock& lock) {
  // adopt_lock takes over the mutex the caller has already locked; locking it again here would be
  // undefined.
  std::unique_lock<std::mutex> held(*static_cast<std::mutex*>(lock.state_), std::adopt_lock);
  static_cast<std::condition_variable*>(state_)->wait(held);
  held.release();  // the caller keeps holding it
}
void Condition::WakeAll() { static_cast<std::condition_variable*>(state_)->notify_all(); }

bool Thread::Start(std::function<void()> work) {
  work_ = std::move(work);
  try {
    // The std::thread constructor throws when no thread can be started; callers get false, as on
    // Win32.
    handle_ = new std::thread(work_);
  } catch (...) {
    handle_ = nullptr;
  }
  return handle_ != nullptr;
}

void Thread::Join() {
  if (handle_ == nullptr) return;
  std::thread* thread = static_cast<std::thread*>(handle_);
  thread->join();
  delete thread;
  handle_ = nullptr;
}

unsigned CoreCount() {
#ifdef __linux__
  // The processors the process may use (a container or taskset may allow fewer than the machine has).
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  const unsigned count = std::thread::hardware_concurrency();
  // The library may answer 0 when it cannot tell.
  return count != 0 ? count : 1;
}

#endif

// Joining first keeps work_ alive until the thread has finished with it.
Thread::~Thread() { Join(); }

}  // namespace tka
