// Waiting for something another process or thread does, without timing assertions.
//
// Usage: EXPECT_TRUE(testsupport::Eventually([&] { return Order(d) == expected; }));
// Polls every 10 ms; the limit (20 s by default) only guards against a hang. When the awaited
// change needs this thread's help (serving a queue of calls, Qt's events), pass that as
// `eachPass`: it runs before every look at the condition.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

inline bool Eventually(const std::function<bool()>& cond,
                       std::chrono::milliseconds limit = std::chrono::seconds(20),
                       const std::function<void()>& eachPass = {}) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (eachPass) eachPass();
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace testsupport
