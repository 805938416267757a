// The capture helper: the only program of the tracker that may hold the right to capture
// (cap_net_raw, given to this file). The capture library the tracker loads starts one for each
// adapter it opens and talks to it over the socket pair on descriptor 0 (captureHelperProtocol.h).
// It keeps no capability but cap_net_raw, opens only adapters of libpcap's own list with the
// tracker's settings and filters, sends the frames that pass once a filter is in place, never
// runs another program, and ends when its caller's end of the socket closes. (It does not ask
// for a signal at its parent's death: that follows the thread that started it, not the process;
// the socket's end serves instead.)
#include <linux/capability.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture/requestFilter.h"
#include "tools/captureHelperProtocol.h"

namespace {

using namespace capturehelper;

constexpr int kSocket = 0;
constexpr int kFramesPerRead = 64;
// While the adapter is reported down, how often it is read again to learn whether it has gone.
constexpr int kDownRereadMs = 500;

// Keeps cap_net_raw when this process was given it and drops every other capability, also
// from the ambient set; no program it could run would gain any.
bool DropCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  const uint32_t raw = 1u << CAP_NET_RAW;  // CAP_NET_RAW < 32
  const bool mayCapture = (data[0].permitted & raw) != 0;
  std::memset(data, 0, sizeof data);
  if (mayCapture) data[0].permitted = data[0].effective = raw;
  if (syscall(SYS_capset, &header, data) != 0) return false;
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

bool Send(const void* head, size_t headLen, const void* body = nullptr, size_t bodyLen = 0) {
  iovec parts[2] = {{const_cast<void*>(head), headLen}, {const_cast<void*>(body), bodyLen}};
  msghdr msg{};
  msg.msg_iov = parts;
  msg.msg_iovlen = bodyLen ? 2 : 1;
  return sendmsg(kSocket, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(headLen + bodyLen);
}

bool Reply(int status, const std::string& text = {}, int value = 0) {
  TReply r;
  r.Status = status;
  r.Value = value;
  return Send(&r, sizeof r, text.data(), text.size());
}

// The caller's reading end is gone: nothing left to do.
[[noreturn]] void End(int code) { _exit(code); }

void SendFrame(u_char*, const pcap_pkthdr* h, const u_char* bytes) {
  TFrame f;
  f.CapLen = h->caplen > static_cast<uint32_t>(kMaxSnapLen) ? kMaxSnapLen : h->caplen;
  f.Len = h->len;
  f.Sec = h->ts.tv_sec;
  f.Usec = h->ts.tv_usec;
  if (!Send(&f, sizeof f, bytes, f.CapLen)) End(0);
}

class THelper {
 public:
  // False: the message cannot be read; the helper ends.
  bool Handle(const char* msg, size_t len);
  // Reads what the adapter has; false when the capture failed (the caller has been told).
  // Reported: the adapter's descriptor reported an error or a hang-up (the adapter went down).
  bool ReadFrames(bool Reported);
  // The adapter was reported down and has delivered nothing since. libpcap tells that such an
  // adapter has gone only on a later read, and nothing wakes the helper for one: it reads again
  // every kDownRereadMs meanwhile.
  bool Down() const { return down_; }
  // Frames are read only once a filter of the program's is installed: never all traffic.
  int Fd() const { return filtered_ ? fd_ : -1; }

 private:
  bool Open(const TOpenRequest& r, const std::string& name);
  bool Compile(const TCompileRequest& r, const std::string& expression);
  bool SetFilter(const char* insns, size_t len);
  bool Stats();
  static bool Listed(const std::string& name, std::string& error);

  pcap_t* handle_ = nullptr;
  int fd_ = -1;
  bool filtered_ = false;
  bool down_ = false;
  std::vector<bpf_insn> compiled_;  // the last program compiled here; the only one installed
};

bool THelper::Listed(const std::string& name, std::string& error) {
  char errbuf[PCAP_ERRBUF_SIZE] = {0};
  pcap_if_t* devices = nullptr;
  if (pcap_findalldevs(&devices, errbuf) != 0) {
    error = errbuf;
    return false;
  }
  bool found = false;
  for (pcap_if_t* d = devices; d && !found; d = d->next) found = d->name && name == d->name;
  pcap_freealldevs(devices);
  if (!found) error = "no adapter " + name + " in the adapter list";
  return found;
}

bool THelper::Open(const TOpenRequest& r, const std::string& name) {
  const auto refuse = [](const std::string& why) { return Reply(PCAP_ERROR, why); };
  if (handle_) return refuse("the capture helper has an adapter open already");
  if (r.SnapLen < 1 || r.SnapLen > kMaxSnapLen)
    return refuse("snapshot length " + std::to_string(r.SnapLen) + " outside 1.." +
                  std::to_string(kMaxSnapLen));
  if (r.Promisc != 0) return refuse("promiscuous mode is not allowed");
  if (r.TimeoutMs < 0 || r.TimeoutMs > kMaxTimeoutMs)
    return refuse("read time-out " + std::to_string(r.TimeoutMs) + " ms outside 0.." +
                  std::to_string(kMaxTimeoutMs));
  if (r.BufferSize != 0 && (r.BufferSize < kMinBufferSize || r.BufferSize > kMaxBufferSize))
    return refuse("buffer size " + std::to_string(r.BufferSize) + " outside " +
                  std::to_string(kMinBufferSize) + ".." + std::to_string(kMaxBufferSize));
  if (r.Immediate != 0 && r.Immediate != 1) return refuse("immediate mode must be 0 or 1");
  std::string error;
  if (name.empty() || name.size() > kMaxNameLength || name.find('\0') != std::string::npos ||
      !Listed(name, error))
    return Reply(PCAP_ERROR_NO_SUCH_DEVICE, error.empty() ? "no such adapter" : error);

  char errbuf[PCAP_ERRBUF_SIZE] = {0};
  pcap_t* h = pcap_create(name.c_str(), errbuf);
  if (!h) return Reply(PCAP_ERROR, errbuf);
  pcap_set_snaplen(h, r.SnapLen);
  pcap_set_promisc(h, 0);
  pcap_set_timeout(h, r.TimeoutMs);
  if (r.BufferSize) pcap_set_buffer_size(h, r.BufferSize);
  pcap_set_immediate_mode(h, r.Immediate);
  const int status = pcap_activate(h);
  if (status < 0) {
    const std::string text = pcap_geterr(h);
    pcap_close(h);
    return Reply(status, text);
  }
  // The helper waits on the adapter and on its caller together.
  if (pcap_setnonblock(h, 1, errbuf) != 0 || (fd_ = pcap_get_selectable_fd(h)) < 0) {
    pcap_close(h);
    return Reply(PCAP_ERROR, "the adapter cannot be read without blocking");
  }
  handle_ = h;
  return Reply(status, {}, pcap_datalink(h));
}

bool THelper::Compile(const TCompileRequest& r, const std::string& expression) {
  if (!handle_) return Reply(PCAP_ERROR, "no adapter open");
  if (expression != capturefilter::kRequests && expression != capturefilter::kTcp)
    return Reply(PCAP_ERROR, "filter expression not allowed");
  if (r.Optimize != 0 && r.Optimize != 1) return Reply(PCAP_ERROR, "optimize must be 0 or 1");
  bpf_program program{};
  // Every TCP segment only where the link type refuses the request filter.
  if (expression == capturefilter::kTcp &&
      pcap_compile(handle_, &program, capturefilter::kRequests, r.Optimize, r.Netmask) == 0) {
    pcap_freecode(&program);
    return Reply(PCAP_ERROR, "filter expression not allowed: the request filter applies");
  }
  if (pcap_compile(handle_, &program, expression.c_str(), r.Optimize, r.Netmask) != 0)
    return Reply(PCAP_ERROR, pcap_geterr(handle_));
  compiled_.assign(program.bf_insns, program.bf_insns + program.bf_len);
  pcap_freecode(&program);
  TReply reply;
  return Send(&reply, sizeof reply, compiled_.data(), compiled_.size() * sizeof(bpf_insn));
}

bool THelper::SetFilter(const char* insns, size_t len) {
  if (!handle_) return Reply(PCAP_ERROR, "no adapter open");
  if (compiled_.empty() || len != compiled_.size() * sizeof(bpf_insn) ||
      std::memcmp(insns, compiled_.data(), len) != 0)
    return Reply(PCAP_ERROR, "filter program not compiled by the capture helper");
  bpf_program program{static_cast<u_int>(compiled_.size()), compiled_.data()};
  if (pcap_setfilter(handle_, &program) != 0) return Reply(PCAP_ERROR, pcap_geterr(handle_));
  filtered_ = true;
  return Reply(0);
}

bool THelper::Stats() {
  if (!handle_) return Reply(PCAP_ERROR, "no adapter open");
  pcap_stat s{};
  if (pcap_stats(handle_, &s) != 0) return Reply(PCAP_ERROR, pcap_geterr(handle_));
  const TStats stats{s.ps_recv, s.ps_drop, s.ps_ifdrop};
  TReply reply;
  return Send(&reply, sizeof reply, &stats, sizeof stats);
}

bool THelper::Handle(const char* msg, size_t len) {
  uint32_t type;
  if (len < sizeof type) return false;
  std::memcpy(&type, msg, sizeof type);
  switch (type) {
    case kOpen: {
      TOpenRequest r;
      if (len < sizeof r) return false;
      std::memcpy(&r, msg, sizeof r);
      return Open(r, std::string(msg + sizeof r, len - sizeof r));
    }
    case kCompile: {
      TCompileRequest r;
      if (len < sizeof r) return false;
      std::memcpy(&r, msg, sizeof r);
      return Compile(r, std::string(msg + sizeof r, len - sizeof r));
    }
    case kSetFilter:
      return SetFilter(msg + sizeof type, len - sizeof type);
    case kStats:
      return len == sizeof type && Stats();
    default:
      return false;
  }
}

bool THelper::ReadFrames(bool Reported) {
  const int n = pcap_dispatch(handle_, kFramesPerRead, SendFrame, nullptr);
  if (n >= 0) {
    down_ = n == 0 && (down_ || Reported);
    return true;
  }
  // Any failure ends the capture, as it ends a read of the library in the program's process.
  TReply end;
  end.Type = kEnd;
  end.Status = n;
  const std::string text = pcap_geterr(handle_);
  Send(&end, sizeof end, text.data(), text.size());
  return false;
}

}  // namespace

int main(int argc, char**) {
  // Nothing of the caller's environment either: libraries act on it (libpcap's bus adapters
  // connect to the bus address it names, which may name a program to run).
  clearenv();
  if (argc != 1 || !DropCapabilities()) return 2;
  // Nothing of the caller's but the socket and the standard output and error.
  close_range(3, ~0u, 0);
  std::signal(SIGPIPE, SIG_IGN);
  int type = 0;
  socklen_t typeLen = sizeof type;
  if (getsockopt(kSocket, SOL_SOCKET, SO_TYPE, &type, &typeLen) != 0 || type != SOCK_SEQPACKET) {
    std::fprintf(stderr, "vwt-capture-helper: started by the capture library only\n");
    return 2;
  }
  THelper helper;
  std::vector<char> msg(kMaxMessage);
  for (;;) {
    pollfd fds[2] = {{kSocket, POLLIN, 0}, {helper.Fd(), POLLIN, 0}};
    const int ready = poll(fds, helper.Fd() >= 0 ? 2 : 1, helper.Down() ? kDownRereadMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      End(2);
    }
    if (fds[0].revents) {
      const ssize_t n = recv(kSocket, msg.data(), msg.size(), MSG_TRUNC);
      if (n <= 0) End(0);  // the caller has gone
      if (static_cast<size_t>(n) > msg.size() || !helper.Handle(msg.data(), static_cast<size_t>(n)))
        End(2);
    }
    const bool reported = (fds[1].revents & (POLLERR | POLLHUP)) != 0;
    if (helper.Fd() >= 0 && (fds[1].revents || helper.Down()) && !helper.ReadFrames(reported))
      End(0);
  }
}
