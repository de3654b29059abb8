// GoogleTest port settings for MinGW's win32 thread model, whose C++ library has no std::mutex or
// std::condition_variable. GoogleTest needs them only for its Notification helper, which our tests never
// use across threads; a plain flag stands in for it.
#ifndef TKA_TESTS_GTEST_CUSTOM_PORT_H
#define TKA_TESTS_GTEST_CUSTOM_PORT_H

#if defined(__MINGW32__) && !defined(_GLIBCXX_HAS_GTHREADS)
#include <bits/c++config.h>
#endif

#if defined(__MINGW32__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define GTEST_HAS_NOTIFICATION_ 1
namespace testing {
namespace internal {
class Notification {
 public:
  Notification() : notified_(false) {}
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { notified_ = true; }
  void WaitForNotification() {
    while (!notified_) {
    }
  }

 private:
  volatile bool notified_;
};
}  // namespace internal
}  // namespace testing
#endif

#endif
