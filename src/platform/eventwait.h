// Waiting without naps: a wake-up one thread raises for another, waiting on several descriptors
// at once, and the kernel's notices of network adapters coming, going or changing addresses.
#pragma once

#include <cstddef>

namespace platform {

// A wake-up: Signal from any thread makes the descriptor readable until Clear.
class TWakeEvent {
 public:
  TWakeEvent();
  ~TWakeEvent();
  TWakeEvent(const TWakeEvent&) = delete;
  TWakeEvent& operator=(const TWakeEvent&) = delete;
  void Signal();
  void Clear();
  // Waits until signalled (without clearing) or Ms milliseconds (-1: no limit) pass; true when
  // signalled.
  bool Wait(int Ms) const;
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Waits until one of the Count descriptors is readable, has an error or was hung up, or TimeoutMs
// milliseconds pass (-1: no limit). Negative descriptors are left out. Ready[i] (when given)
// tells which ones. Returns how many are ready (0 after the time-out).
int WaitReadable(const int* Fds, std::size_t Count, int TimeoutMs, bool* Ready = nullptr);

// The kernel's notices of network adapters appearing, going away or changing their IPv4
// addresses, in the network namespace of the thread that makes it.
class TAdapterChangeWatch {
 public:
  TAdapterChangeWatch();
  ~TAdapterChangeWatch();
  TAdapterChangeWatch(const TAdapterChangeWatch&) = delete;
  TAdapterChangeWatch& operator=(const TAdapterChangeWatch&) = delete;
  // The descriptor to wait on; -1 when the kernel offers no such notices (nothing is watched).
  int Fd() const { return fd_; }
  // Reads every notice that has arrived; true when any told of a change (or some were lost).
  bool TakeChanges();

 private:
  int fd_ = -1;
};

}  // namespace platform
