// Waiting for something another process or thread does, without timing assertions.
//
// Usage: EXPECT_TRUE(testsupport::Eventually([&] { return Order(d) == expected; }));
// Polls every 20 ms; the limit (20 s by default) only guards against a hang.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

inline bool Eventually(const std::function<bool()>& cond,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

}  // namespace testsupport
