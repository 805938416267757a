// Capabilities of the calling thread, for tests that take away a right of a process running as
// root (capabilities belong to threads; threads started afterwards inherit the set).
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace testsupport {

// Sets or clears one capability in the calling thread's effective set.
inline bool SetEffectiveCapability(int cap, bool on) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  const uint32_t bit = 1u << (cap % 32);
  if (on)
    data[cap / 32].effective |= bit;
  else
    data[cap / 32].effective &= ~bit;
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace testsupport
