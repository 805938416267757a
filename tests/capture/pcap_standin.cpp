// A stand-in for the capture library with device lists the system's libpcap never gives here
// (it always lists "any", and its adapters have netmasks): the seven entries the controller
// requires, and a setter choosing what the device list call answers.
#include <netinet/in.h>
#include <pcap/pcap.h>

#define VWT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// 0: the call fails and gives no list. 1: two devices, one without addresses and one whose
// only address has no netmask. 2: the call fails but gives that list all the same.
int mode = 0;
int opens = 0;

sockaddr_in address{AF_INET, 0, {htonl(0x0A000001)}, {}};  // 10.0.0.1
pcap_addr_t withoutNetmask{nullptr, reinterpret_cast<sockaddr*>(&address), nullptr, nullptr,
                           nullptr};
char noAddressName[] = "noaddr0", noAddressText[] = "no address";
char noNetmaskName[] = "nomask0";
pcap_if_t noAddress{nullptr, noAddressName, noAddressText, nullptr, 0};
pcap_if_t noNetmask{&noAddress, noNetmaskName, nullptr, &withoutNetmask, 0};

}  // namespace

VWT_EXPORT void vwt_fake_pcap_set_mode(int m) {
  mode = m;
  opens = 0;
}
VWT_EXPORT int vwt_fake_pcap_opens() { return opens; }

VWT_EXPORT int pcap_findalldevs(pcap_if_t** devices, char*) {
  *devices = mode == 0 ? nullptr : &noNetmask;
  return mode == 1 ? 0 : -1;
}
VWT_EXPORT pcap_t* pcap_open_live(const char*, int, int, int, char*) {
  ++opens;
  return nullptr;
}
VWT_EXPORT int pcap_loop(pcap_t*, int, pcap_handler, u_char*) { return -1; }
VWT_EXPORT int pcap_dispatch(pcap_t*, int, pcap_handler, u_char*) { return -1; }
VWT_EXPORT int pcap_compile(pcap_t*, struct bpf_program*, const char*, int, bpf_u_int32) {
  return -1;
}
VWT_EXPORT void pcap_close(pcap_t*) {}
VWT_EXPORT int pcap_setfilter(pcap_t*, struct bpf_program*) { return -1; }
