/*
 * Builds the wake-up, the multi-descriptor wait and the adapter watch on Linux eventfd, poll and a
 * NETLINK_ROUTE socket. TWakeEvent::Wait goes through WaitReadable. A caller waits on
 * TAdapterChangeWatch::Fd, then drains the socket with TakeChanges. Both classes keep -1 when
 * their descriptor cannot be made.
 */
#include "platform/eventwait.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace platform {

TWakeEvent::TWakeEvent() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TWakeEvent::~TWakeEvent() {
  if (fd_ >= 0) close(fd_);
}

void TWakeEvent::Signal() {
  const uint64_t one = 1;
  if (fd_ >= 0) (void)!write(fd_, &one, sizeof one);
}

void TWakeEvent::Clear() {
  uint64_t value;
  // Reading an eventfd resets its counter to zero, so one Clear undoes any number of Signals; with
  // EFD_NONBLOCK, clearing an unsignalled event fails at once instead of blocking.
  if (fd_ >= 0) (void)!read(fd_, &value, sizeof value);
}

bool TWakeEvent::Wait(int Ms) const { return WaitReadable(&fd_, 1, Ms) > 0; }

int WaitReadable(const int* Fds, std::size_t Count, int TimeoutMs, bool* Ready) {
  std::vector<pollfd> p(Count);
  for (std::size_t i = 0; i < Count; ++i) p[i] = pollfd{Fds[i], POLLIN, 0};
  int n;
  do {
    n = poll(p.data(), p.size(), TimeoutMs);
  } while (n < 0 && errno == EINTR);
  if (Ready)
    for (std::size_t i = 0; i < Count; ++i) Ready[i] = n > 0 && p[i].revents != 0;
  // A poll failure other than EINTR is reported as 0, like a time-out.
  return n < 0 ? 0 : n;
}

TAdapterChangeWatch::TAdapterChangeWatch() {
  fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd_ < 0) return;
  sockaddr_nl sa{};
  sa.nl_family = AF_NETLINK;
  sa.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

TAdapterChangeWatch::~TAdapterChangeWatch() {
  if (fd_ >= 0) close(fd_);
}

bool TAdapterChangeWatch::TakeChanges() {
  if (fd_ < 0) return false;
  bool changed = false;
  alignas(nlmsghdr) char buf[8192];
  // The socket is non-blocking, so this drains every queued datagram and stops at EAGAIN.
  for (;;) {
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOBUFS) {  // notices were lost: something changed
        changed = true;
        continue;
      }
      break;  // EAGAIN: all read
    }
    int left = static_cast<int>(n);
    for (const auto* h = reinterpret_cast<const nlmsghdr*>(buf); NLMSG_OK(h, left);
         h = NLMSG_NEXT(h, left)) {
      switch (h->nlmsg_type) {
        case RTM_NEWLINK:
        case RTM_DELLINK:
        case RTM_NEWADDR:
        case RTM_DELADDR:
          changed = true;
          break;
        default:
          break;
      }
    }
  }
  return changed;
}

}  // namespace platform
