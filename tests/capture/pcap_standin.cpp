// A stand-in for the capture library: device lists the system's libpcap never gives here (it
// always lists "any", and its adapters have netmasks) or a list the test makes, and a library
// without the entries for opening with pcap_create (an older library), which otherwise hands
// every call to the system's libpcap. A setter chooses what it does.
#include <dlfcn.h>
#include <netinet/in.h>
#include <pcap/pcap.h>

#include <cstring>
#include <string>

#define VWT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// 0: the device list call fails and gives no list. 1: two devices, one without addresses and
// one whose addresses (IPv4, then IPv6) have no netmask. 2: the call fails but gives that list
// all the same.
// 3: everything goes to the system's libpcap. 4: as 3, but any filter other than "tcp" is
// refused, as by a link type the request filter does not compile for. 5: the list the test gave
// (vwt_fake_pcap_set_list); opening fails.
int mode = 0;
pcap_if_t* givenList = nullptr;
int opens = 0;
std::string lastFilter;  // the last expression compiled successfully
// A device left out of the forwarded lists, and where the last list's node for it was taken
// out (put back before the list is freed).
std::string hidden;
pcap_if_t* hiddenNode = nullptr;
pcap_if_t* hiddenAfter = nullptr;  // its predecessor, or null when it was first
pcap_if_t* hiddenList = nullptr;

sockaddr_in address{AF_INET, 0, {htonl(0x0A000001)}, {}};  // 10.0.0.1
sockaddr_in6 address6{AF_INET6, 0, 0, {{{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}},
                      0};  // 2001:db8::1
pcap_addr_t secondWithoutNetmask{nullptr, reinterpret_cast<sockaddr*>(&address6), nullptr,
                                 nullptr, nullptr};
pcap_addr_t withoutNetmask{&secondWithoutNetmask, reinterpret_cast<sockaddr*>(&address), nullptr,
                           nullptr, nullptr};
char noAddressName[] = "noaddr0", noAddressText[] = "no address";
char noNetmaskName[] = "nomask0";
pcap_if_t noAddress{nullptr, noAddressName, noAddressText, nullptr, 0};
pcap_if_t noNetmask{&noAddress, noNetmaskName, nullptr, &withoutNetmask, 0};

bool Forwarding() { return mode == 3 || mode == 4; }

// The system library's entry of that name.
template <typename F>
F Real(const char* name) {
  static void* lib = dlopen("libpcap.so.0.8", RTLD_NOW | RTLD_LOCAL);
  return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

}  // namespace

VWT_EXPORT void vwt_fake_pcap_set_mode(int m) {
  mode = m;
  opens = 0;
  lastFilter.clear();
}
VWT_EXPORT int vwt_fake_pcap_opens() { return opens; }
// Forwarded device lists leave out the named device (empty: none).
VWT_EXPORT void vwt_fake_pcap_hide(const char* name) { hidden = name; }
VWT_EXPORT const char* vwt_fake_pcap_last_filter() { return lastFilter.c_str(); }
// The device list of mode 5, owned by the caller.
VWT_EXPORT void vwt_fake_pcap_set_list(pcap_if_t* devices) { givenList = devices; }

VWT_EXPORT int pcap_findalldevs(pcap_if_t** devices, char* errbuf) {
  if (Forwarding()) {
    const int rc = Real<int (*)(pcap_if_t**, char*)>("pcap_findalldevs")(devices, errbuf);
    pcap_if_t* prev = nullptr;
    for (pcap_if_t* d = rc == 0 ? *devices : nullptr; d && !hidden.empty(); prev = d, d = d->next) {
      if (hidden != d->name) continue;
      (prev ? prev->next : *devices) = d->next;
      hiddenNode = d;
      hiddenAfter = prev;
      hiddenList = *devices;
      break;
    }
    return rc;
  }
  if (mode == 5) {
    *devices = givenList;
    return 0;
  }
  *devices = mode == 0 ? nullptr : &noNetmask;
  return mode == 1 ? 0 : -1;
}
VWT_EXPORT void pcap_freealldevs(pcap_if_t* devices) {
  if (!Forwarding()) return;
  if (hiddenNode && devices == hiddenList) {
    pcap_if_t*& at = hiddenAfter ? hiddenAfter->next : devices;
    hiddenNode->next = at;
    at = hiddenNode;
    hiddenNode = nullptr;
  }
  Real<void (*)(pcap_if_t*)>("pcap_freealldevs")(devices);
}
VWT_EXPORT pcap_t* pcap_open_live(const char* device, int snaplen, int promisc, int ms,
                                  char* errbuf) {
  ++opens;
  if (!Forwarding()) return nullptr;
  return Real<pcap_t* (*)(const char*, int, int, int, char*)>("pcap_open_live")(
      device, snaplen, promisc, ms, errbuf);
}
VWT_EXPORT int pcap_loop(pcap_t*, int, pcap_handler, u_char*) { return -1; }
VWT_EXPORT int pcap_dispatch(pcap_t* p, int count, pcap_handler callback, u_char* user) {
  if (!Forwarding()) return -1;
  return Real<int (*)(pcap_t*, int, pcap_handler, u_char*)>("pcap_dispatch")(p, count, callback,
                                                                              user);
}
VWT_EXPORT int pcap_compile(pcap_t* p, struct bpf_program* program, const char* expression,
                            int optimize, bpf_u_int32 netmask) {
  if (!Forwarding() || (mode == 4 && std::strcmp(expression, "tcp") != 0)) return -1;
  const int rc = Real<int (*)(pcap_t*, struct bpf_program*, const char*, int, bpf_u_int32)>(
      "pcap_compile")(p, program, expression, optimize, netmask);
  if (rc == 0) lastFilter = expression;
  return rc;
}
VWT_EXPORT void pcap_freecode(struct bpf_program* program) {
  if (Forwarding()) Real<void (*)(struct bpf_program*)>("pcap_freecode")(program);
}
VWT_EXPORT void pcap_close(pcap_t* p) {
  if (Forwarding()) Real<void (*)(pcap_t*)>("pcap_close")(p);
}
VWT_EXPORT int pcap_setfilter(pcap_t* p, struct bpf_program* program) {
  if (!Forwarding()) return -1;
  return Real<int (*)(pcap_t*, struct bpf_program*)>("pcap_setfilter")(p, program);
}
VWT_EXPORT int pcap_setnonblock(pcap_t* p, int on, char* errbuf) {
  return Real<int (*)(pcap_t*, int, char*)>("pcap_setnonblock")(p, on, errbuf);
}
VWT_EXPORT int pcap_get_selectable_fd(pcap_t* p) {
  return Real<int (*)(pcap_t*)>("pcap_get_selectable_fd")(p);
}
VWT_EXPORT void pcap_breakloop(pcap_t* p) { Real<void (*)(pcap_t*)>("pcap_breakloop")(p); }
