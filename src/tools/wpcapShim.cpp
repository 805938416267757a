// The capture library the tracker loads by the name "wpcap.dll" when it runs without the right
// to capture: libpcap's entries, with libpcap's signatures, results and error texts, served by the
// capture helper beside this library (vwt-capture-helper), which alone holds that right. Each
// activated handle is one helper process; the adapter list and the status texts come from the
// system's libpcap, which needs no right for them. See captureHelperProtocol.h.
//
// What a handle offers: pcap_create and its settings, pcap_activate, pcap_open_live,
// pcap_compile / pcap_setfilter with the tracker's own filters, pcap_dispatch and pcap_loop
// (blocking with the read time-out, or not blocking), a selectable descriptor that is readable
// while frames wait, pcap_breakloop, pcap_stats, pcap_datalink, pcap_geterr and pcap_close.
#include <dlfcn.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/captureHelperProtocol.h"

namespace {

using namespace capturehelper;

// One capture handle: its settings until it is activated, then its helper.
struct THandle {
  std::string Device;
  int SnapLen = kMaxSnapLen;
  int Promisc = 0;
  int TimeoutMs = 0;
  int BufferSize = 0;
  int Immediate = 0;
  bool Activated = false;
  std::atomic<bool> Failed{false};  // the capture failed; ErrBuf says why
  bool NonBlocking = false;
  int LinkType = DLT_EN10MB;
  pid_t Helper = -1;
  int Socket = -1;
  int BreakFd = -1;          // raised by pcap_breakloop
  int PendingFd = -1;        // raised while Pending holds frames
  int SelectFd = -1;         // the selectable descriptor: readable with Socket or PendingFd
  std::atomic<bool> BreakLoop{false};
  std::mutex CallLock;                      // one request at a time
  std::mutex Io;                            // guards the reading of Socket and what follows
  std::vector<char> Message = std::vector<char>(kMaxMessage);
  size_t MessageLength = 0;
  std::deque<std::vector<char>> Pending;  // frames read while waiting for a reply
  std::deque<std::vector<char>> Replies;  // replies read by a read of frames
  char ErrBuf[PCAP_ERRBUF_SIZE] = {0};
};

THandle* H(pcap_t* p) { return reinterpret_cast<THandle*>(p); }

void SetError(char* errbuf, const char* format, ...) __attribute__((format(printf, 2, 3)));
void SetError(char* errbuf, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(errbuf, PCAP_ERRBUF_SIZE, format, args);
  va_end(args);
}

// The system's libpcap, for what needs no right: the adapter list and the status texts.
void* SystemLibrary() {
  static void* lib = [] {
    for (const char* name : {"libpcap.so.0.8", "libpcap.so.1", "libpcap.so"})
      if (void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return h;
    return static_cast<void*>(nullptr);
  }();
  return lib;
}

template <typename F>
F SystemEntry(const char* name) {
  void* lib = SystemLibrary();
  return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

// The helper file beside this library.
std::string HelperPath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&HelperPath), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return path + kHelperFileName;
}

void StopHelper(THandle* h) {
  if (h->Socket >= 0) close(h->Socket);  // the helper sees its caller gone and ends
  h->Socket = -1;
  if (h->SelectFd >= 0) close(h->SelectFd);
  h->SelectFd = -1;
  if (h->Helper > 0) {
    // It ends at once; one that does not is ended after a second.
    int status;
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
      ended = waitpid(h->Helper, &status, WNOHANG) != 0;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 1 : 10));
    }
    if (!ended) {
      kill(h->Helper, SIGKILL);
      waitpid(h->Helper, &status, 0);
    }
  }
  h->Helper = -1;
}

bool StartHelper(THandle* h) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    SetError(h->ErrBuf, "socketpair: %s", std::strerror(errno));
    return false;
  }
  const std::string path = HelperPath();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  char* envp[] = {nullptr};
  const int rc = posix_spawn(&h->Helper, path.c_str(), &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  close(pair[1]);
  if (rc != 0) {
    close(pair[0]);
    h->Helper = -1;
    SetError(h->ErrBuf, "the capture helper %s could not be started: %s", path.c_str(),
             std::strerror(rc));
    return false;
  }
  h->Socket = pair[0];
  // Frames wait on the socket, or in Pending when a request read them ahead of its reply.
  h->SelectFd = epoll_create1(EPOLL_CLOEXEC);
  for (const int fd : {h->Socket, h->PendingFd}) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = fd;
    if (h->SelectFd >= 0 && epoll_ctl(h->SelectFd, EPOLL_CTL_ADD, fd, &e) != 0) {
      close(h->SelectFd);
      h->SelectFd = -1;
    }
  }
  if (h->SelectFd < 0) {
    SetError(h->ErrBuf, "epoll: %s", std::strerror(errno));
    StopHelper(h);
    return false;
  }
  return true;
}

// Frames kept in Pending: raised when the first is kept, lowered when the last is taken.
void RaisePending(THandle* h) {
  const uint64_t one = 1;
  (void)!write(h->PendingFd, &one, sizeof one);
}
void LowerPending(THandle* h) {
  uint64_t v;
  (void)!read(h->PendingFd, &v, sizeof v);
}

// What one read of the socket (without waiting) found; a message is left in Message.
enum class TMessage { None, Frame, Other, Gone };
TMessage Receive(THandle* h) {
  for (;;) {
    const ssize_t n = recv(h->Socket, h->Message.data(), h->Message.size(), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return TMessage::None;
    if (n < static_cast<ssize_t>(sizeof(uint32_t))) return TMessage::Gone;
    h->MessageLength = static_cast<size_t>(n);
    uint32_t type;
    std::memcpy(&type, h->Message.data(), sizeof type);
    return type == kFrame ? TMessage::Frame : TMessage::Other;
  }
}

bool HelperGone(THandle* h) {
  h->Failed = true;
  SetError(h->ErrBuf, "the capture helper has ended");
  return false;
}

// Sends a request and waits for its reply (frames that come first are kept for the next read).
// The reply's body is left in replyBody.
bool Call(THandle* h, const void* head, size_t headLen, const void* body, size_t bodyLen,
          TReply& reply, std::string& replyBody) {
  // One request at a time; the reading of the socket is shared with a read of frames that may
  // run on another thread meanwhile, which keeps a reply it comes across for this call.
  std::lock_guard<std::mutex> call(h->CallLock);
  if (h->Socket < 0) return HelperGone(h);
  iovec parts[2] = {{const_cast<void*>(head), headLen}, {const_cast<void*>(body), bodyLen}};
  msghdr msg{};
  msg.msg_iov = parts;
  msg.msg_iovlen = bodyLen ? 2 : 1;
  if (sendmsg(h->Socket, &msg, MSG_NOSIGNAL) != static_cast<ssize_t>(headLen + bodyLen))
    return HelperGone(h);
  std::vector<char> answer;
  for (;;) {
    {
      std::lock_guard<std::mutex> io(h->Io);
      TMessage m = TMessage::None;
      while (h->Replies.empty() && (m = Receive(h)) == TMessage::Frame) {
        if (h->Pending.empty()) RaisePending(h);
        h->Pending.emplace_back(h->Message.begin(), h->Message.begin() + h->MessageLength);
      }
      if (!h->Replies.empty()) {
        answer = std::move(h->Replies.front());
        h->Replies.pop_front();
      } else if (m == TMessage::Other) {
        answer.assign(h->Message.begin(), h->Message.begin() + h->MessageLength);
      } else if (m == TMessage::Gone) {
        return HelperGone(h);
      }
    }
    if (!answer.empty()) break;
    // A read of frames on another thread may take the reply meanwhile: look again soon.
    pollfd fd = {h->Socket, POLLIN, 0};
    poll(&fd, 1, 50);
  }
  uint32_t type;
  std::memcpy(&type, answer.data(), sizeof type);
  if (answer.size() < sizeof reply) return HelperGone(h);
  std::memcpy(&reply, answer.data(), sizeof reply);
  replyBody.assign(answer.data() + sizeof reply, answer.size() - sizeof reply);
  if (type == kEnd) {
    h->Failed = true;
    SetError(h->ErrBuf, "%s", replyBody.c_str());
    return false;
  }
  return type == kReply || HelperGone(h);
}

bool Call(THandle* h, const void* head, size_t headLen, const void* body, size_t bodyLen,
          TReply& reply) {
  std::string text;
  if (!Call(h, head, headLen, body, bodyLen, reply, text)) return false;
  if (reply.Status < 0) SetError(h->ErrBuf, "%s", text.c_str());
  return true;
}

const char* StatusText(int status) {
  using TStatusToStr = const char* (*)(int);
  static const auto f = SystemEntry<TStatusToStr>("pcap_statustostr");
  if (f) return f(status);
  static thread_local char text[32];
  std::snprintf(text, sizeof text, "Unknown error: %d", status);
  return text;
}

// Hands one frame message to the callback; false when the message is not a frame.
bool Deliver(const char* msg, size_t len, pcap_handler callback, u_char* user) {
  TFrame f;
  if (len < sizeof f) return false;
  std::memcpy(&f, msg, sizeof f);
  if (f.CapLen != len - sizeof f) return false;
  pcap_pkthdr header{};
  header.ts.tv_sec = static_cast<time_t>(f.Sec);
  header.ts.tv_usec = static_cast<suseconds_t>(f.Usec);
  header.caplen = f.CapLen;
  header.len = f.Len;
  callback(user, &header, reinterpret_cast<const u_char*>(msg + sizeof f));
  return true;
}

bool TakeBreak(THandle* h) {
  // The wake-up is lowered first and every time: pcap_breakloop raises it after the flag, so one
  // raised for a break taken already would otherwise keep a loop's waits from waiting.
  uint64_t v;
  (void)!read(h->BreakFd, &v, sizeof v);
  return h->BreakLoop.exchange(false);
}

// Waits until a frame or a break is there, or the time-out (ms, -1: no end) passes.
void WaitForFrames(THandle* h, int timeoutMs) {
  pollfd fds[3] = {{h->Socket, POLLIN, 0}, {h->BreakFd, POLLIN, 0}, {h->PendingFd, POLLIN, 0}};
  while (poll(fds, 3, timeoutMs) < 0 && errno == EINTR) {
  }
}

// pcap_dispatch; Forever: pcap_loop's reads, which wait past the read time-out.
int Dispatch(THandle* h, int cnt, pcap_handler callback, u_char* user, bool forever) {
  if (!h->Activated) {
    SetError(h->ErrBuf, "This operation isn't properly handled by that device");
    return PCAP_ERROR_NOT_ACTIVATED;
  }
  if (h->Failed) return PCAP_ERROR;
  const int max = cnt <= 0 ? INT_MAX : cnt;
  int n = 0;
  bool wait = !h->NonBlocking;
  while (n < max) {
    if (TakeBreak(h)) return n > 0 ? n : PCAP_ERROR_BREAK;
    TMessage m = TMessage::None;
    {
      std::lock_guard<std::mutex> io(h->Io);
      while (n < max && !h->Pending.empty()) {
        const std::vector<char> frame = std::move(h->Pending.front());
        h->Pending.pop_front();
        if (h->Pending.empty()) LowerPending(h);
        if (Deliver(frame.data(), frame.size(), callback, user)) ++n;
      }
      if (n >= max) break;
      m = Receive(h);
      if (m == TMessage::Frame &&
          Deliver(h->Message.data(), h->MessageLength, callback, user)) {
        ++n;
        wait = false;
        continue;
      }
      if (m == TMessage::Other) {
        uint32_t type;
        std::memcpy(&type, h->Message.data(), sizeof type);
        if (type == kReply) {
          // The reply to a request another thread is waiting for.
          h->Replies.emplace_back(h->Message.begin(), h->Message.begin() + h->MessageLength);
          continue;
        }
        // The helper reported a failed read.
        h->Failed = true;
        TReply end;
        if (type == kEnd && h->MessageLength >= sizeof end)
          SetError(h->ErrBuf, "%.*s", static_cast<int>(h->MessageLength - sizeof end),
                   h->Message.data() + sizeof end);
        else
          HelperGone(h);
        return n > 0 ? n : PCAP_ERROR;
      }
      if (m == TMessage::Gone || m == TMessage::Frame) {  // ended, or sent what it should not
        HelperGone(h);
        return n > 0 ? n : PCAP_ERROR;
      }
    }
    // Nothing waiting: a blocking read that has delivered nothing waits once (pcap_loop until
    // frames come); else the read ends.
    if (!(forever && n == 0) && (n > 0 || !wait)) break;
    WaitForFrames(h, forever || h->TimeoutMs <= 0 ? -1 : h->TimeoutMs);
    wait = false;
  }
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The entries: the only names this library exports.

#pragma GCC visibility push(default)
extern "C" {

int pcap_findalldevs(pcap_if_t** devices, char* errbuf) {
  using TFind = int (*)(pcap_if_t**, char*);
  static const auto f = SystemEntry<TFind>("pcap_findalldevs");
  if (!f) {
    *devices = nullptr;
    SetError(errbuf, "the system's libpcap could not be loaded");
    return PCAP_ERROR;
  }
  return f(devices, errbuf);
}

void pcap_freealldevs(pcap_if_t* devices) {
  using TFree = void (*)(pcap_if_t*);
  static const auto f = SystemEntry<TFree>("pcap_freealldevs");
  if (f) f(devices);
}

const char* pcap_statustostr(int status) { return StatusText(status); }

pcap_t* pcap_create(const char* device, char* errbuf) {
  if (!device) {
    SetError(errbuf, "no adapter named");
    return nullptr;
  }
  auto* h = new THandle;
  h->Device = device;
  h->BreakFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  h->PendingFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (h->BreakFd < 0 || h->PendingFd < 0) {
    SetError(errbuf, "eventfd: %s", std::strerror(errno));
    for (const int fd : {h->BreakFd, h->PendingFd})
      if (fd >= 0) close(fd);
    delete h;
    return nullptr;
  }
  return reinterpret_cast<pcap_t*>(h);
}

#define VWT_SETTER(entry, field)                             \
  int entry(pcap_t* p, int value) {                          \
    if (H(p)->Activated) return PCAP_ERROR_ACTIVATED;        \
    H(p)->field = value;                                     \
    return 0;                                                \
  }
VWT_SETTER(pcap_set_snaplen, SnapLen)
VWT_SETTER(pcap_set_promisc, Promisc)
VWT_SETTER(pcap_set_timeout, TimeoutMs)
VWT_SETTER(pcap_set_buffer_size, BufferSize)
VWT_SETTER(pcap_set_immediate_mode, Immediate)
#undef VWT_SETTER

int pcap_activate(pcap_t* p) {
  THandle* h = H(p);
  if (h->Activated) return PCAP_ERROR_ACTIVATED;
  if (!StartHelper(h)) return PCAP_ERROR;
  TOpenRequest r;
  r.SnapLen = h->SnapLen;
  r.Promisc = h->Promisc;
  r.TimeoutMs = h->TimeoutMs;
  r.BufferSize = h->BufferSize;
  r.Immediate = h->Immediate;
  TReply reply;
  if (!Call(h, &r, sizeof r, h->Device.data(), h->Device.size(), reply)) {
    StopHelper(h);
    h->Failed = false;  // a failed activation may be tried again, as with libpcap
    return PCAP_ERROR;
  }
  if (reply.Status < 0) {
    StopHelper(h);
    return reply.Status;
  }
  h->Activated = true;
  h->LinkType = reply.Value;
  return reply.Status;
}

pcap_t* pcap_open_live(const char* device, int snaplen, int promisc, int to_ms, char* errbuf) {
  pcap_t* p = pcap_create(device, errbuf);
  if (!p) return nullptr;
  THandle* h = H(p);
  h->SnapLen = snaplen;
  h->Promisc = promisc;
  h->TimeoutMs = to_ms;
  const int status = pcap_activate(p);
  if (status >= 0) return p;
  // libpcap's texts for a failed opening.
  if (status == PCAP_ERROR)
    SetError(errbuf, "%s: %.*s", device, PCAP_ERRBUF_SIZE - 3, h->ErrBuf);
  else if (status == PCAP_ERROR_NO_SUCH_DEVICE || status == PCAP_ERROR_PERM_DENIED ||
           status == PCAP_ERROR_PROMISC_PERM_DENIED)
    SetError(errbuf, "%s: %s (%.*s)", device, StatusText(status), PCAP_ERRBUF_SIZE - 6, h->ErrBuf);
  else
    SetError(errbuf, "%s: %s", device, StatusText(status));
  pcap_close(p);
  return nullptr;
}

char* pcap_geterr(pcap_t* p) { return H(p)->ErrBuf; }

int pcap_datalink(pcap_t* p) {
  return H(p)->Activated ? H(p)->LinkType : PCAP_ERROR_NOT_ACTIVATED;
}

int pcap_compile(pcap_t* p, bpf_program* program, const char* expression, int optimize,
                 bpf_u_int32 netmask) {
  THandle* h = H(p);
  if (!h->Activated) {
    SetError(h->ErrBuf, "not-yet-activated pcap_t passed to pcap_compile");
    return PCAP_ERROR;
  }
  TCompileRequest r;
  r.Optimize = optimize;
  r.Netmask = netmask;
  const std::string text = expression ? expression : "";
  TReply reply;
  std::string body;
  if (!Call(h, &r, sizeof r, text.data(), text.size(), reply, body)) return PCAP_ERROR;
  if (reply.Status < 0) {
    SetError(h->ErrBuf, "%s", body.c_str());
    return PCAP_ERROR;
  }
  const size_t count = body.size() / sizeof(bpf_insn);
  auto* insns = static_cast<bpf_insn*>(std::malloc(count * sizeof(bpf_insn)));
  if (!insns) {
    SetError(h->ErrBuf, "malloc: %s", std::strerror(errno));
    return PCAP_ERROR;
  }
  std::memcpy(insns, body.data(), count * sizeof(bpf_insn));
  program->bf_len = static_cast<u_int>(count);
  program->bf_insns = insns;
  return 0;
}

void pcap_freecode(bpf_program* program) {
  std::free(program->bf_insns);
  program->bf_insns = nullptr;
  program->bf_len = 0;
}

int pcap_setfilter(pcap_t* p, bpf_program* program) {
  THandle* h = H(p);
  if (!h->Activated) {
    SetError(h->ErrBuf, "This operation isn't properly handled by that device");
    return PCAP_ERROR_NOT_ACTIVATED;
  }
  const uint32_t type = kSetFilter;
  TReply reply;
  if (!Call(h, &type, sizeof type, program->bf_insns, program->bf_len * sizeof(bpf_insn), reply))
    return PCAP_ERROR;
  return reply.Status < 0 ? PCAP_ERROR : 0;
}

int pcap_stats(pcap_t* p, pcap_stat* stats) {
  THandle* h = H(p);
  const uint32_t type = kStats;
  TReply reply;
  std::string body;
  if (!h->Activated || !Call(h, &type, sizeof type, nullptr, 0, reply, body)) return PCAP_ERROR;
  TStats s;
  if (reply.Status < 0 || body.size() != sizeof s) {
    SetError(h->ErrBuf, "%s", body.c_str());
    return PCAP_ERROR;
  }
  std::memcpy(&s, body.data(), sizeof s);
  stats->ps_recv = s.Received;
  stats->ps_drop = s.Dropped;
  stats->ps_ifdrop = s.InterfaceDropped;
  return 0;
}

int pcap_setnonblock(pcap_t* p, int nonblock, char*) {
  H(p)->NonBlocking = nonblock != 0;
  return 0;
}

int pcap_getnonblock(pcap_t* p, char*) { return H(p)->NonBlocking ? 1 : 0; }

int pcap_get_selectable_fd(pcap_t* p) { return H(p)->Activated ? H(p)->SelectFd : -1; }

void pcap_breakloop(pcap_t* p) {
  THandle* h = H(p);
  h->BreakLoop = true;
  const uint64_t one = 1;
  (void)!write(h->BreakFd, &one, sizeof one);
}

int pcap_dispatch(pcap_t* p, int cnt, pcap_handler callback, u_char* user) {
  return Dispatch(H(p), cnt, callback, user, false);
}

int pcap_loop(pcap_t* p, int cnt, pcap_handler callback, u_char* user) {
  int total = 0;
  for (;;) {
    const int n = Dispatch(H(p), cnt <= 0 ? -1 : cnt - total, callback, user, true);
    if (n < 0) return n;
    total += n;
    if (cnt > 0 && total >= cnt) return 0;
  }
}

void pcap_close(pcap_t* p) {
  THandle* h = H(p);
  StopHelper(h);
  if (h->BreakFd >= 0) close(h->BreakFd);
  if (h->PendingFd >= 0) close(h->PendingFd);
  delete h;
}

const char* pcap_lib_version() { return "vwt capture helper library"; }

}  // extern "C"
#pragma GCC visibility pop
