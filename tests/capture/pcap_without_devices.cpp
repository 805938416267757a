// A stand-in for the capture library on a machine where it finds no adapter at all (the system's
// libpcap always lists "any", so it cannot show this): the seven entries the controller requires,
// with the device list call failing and returning no list.
#include <pcap/pcap.h>

#define VWT_EXPORT extern "C" __attribute__((visibility("default")))

VWT_EXPORT int pcap_findalldevs(pcap_if_t** devices, char*) {
  *devices = nullptr;
  return -1;
}
VWT_EXPORT pcap_t* pcap_open_live(const char*, int, int, int, char*) { return nullptr; }
VWT_EXPORT int pcap_loop(pcap_t*, int, pcap_handler, u_char*) { return -1; }
VWT_EXPORT int pcap_dispatch(pcap_t*, int, pcap_handler, u_char*) { return -1; }
VWT_EXPORT int pcap_compile(pcap_t*, struct bpf_program*, const char*, int, bpf_u_int32) {
  return -1;
}
VWT_EXPORT void pcap_close(pcap_t*) {}
VWT_EXPORT int pcap_setfilter(pcap_t*, struct bpf_program*) { return -1; }
