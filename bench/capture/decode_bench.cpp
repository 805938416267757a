// Feeds every frame of a capture file (pcap format) through the real packet callback.
//
//   vwt-bench-decode FILE             figures on standard output: frames, requests enqueued,
//                                     frames per second of the callback (repeated passes over
//                                     the frames held in memory, at least one second)
//   vwt-bench-decode --print FILE     one pass straight from the file (as a capture tool reads
//                                     it); each enqueued request, in order, as one line
//                                     "host<TAB>resource<TAB>referrer" on standard output, the
//                                     figures on standard error
//   vwt-bench-decode --make FILE [N]  writes a sample capture of N frames (default 200000):
//                                     bulk TCP data with acknowledgements, a GET request in every
//                                     50 frames (some for pictures and scripts), some IPv6
#include <pcap/pcap.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "capture/uPcapCollectorThread.h"
#include "capture/uPcapInitThread.h"

namespace {

// A frame copied out of the capture: the header by value and the captured bytes into an owned
// vector, so passes can replay it after the file is closed.
struct TFrame {
  pcap_pkthdr Header;
  std::vector<u_char> Bytes;
};

bool ReadFrames(const char* file, std::vector<TFrame>& frames) {
  char errbuf[PCAP_ERRBUF_SIZE];
  // Reads the whole file into memory before timing starts, so the timed passes never touch the
  // disk; returns false only when the file cannot be opened.
  pcap_t* in = pcap_open_offline(file, errbuf);
  if (!in) {
    std::fprintf(stderr, "%s\n", errbuf);
    return false;
  }
  // pcap_next_ex reuses its header and data buffers on each call, so both are copied before the
  // next read; the loop stops at end of file or on a read error.
  pcap_pkthdr* h;
  const u_char* data;
  while (pcap_next_ex(in, &h, &data) == 1) frames.push_back({*h, std::vector<u_char>(data, data + h->caplen)});
  pcap_close(in);
  return true;
}

// Empties the collector's queue, printing the requests to Out when given; returns how many.
int Flush(TPcapCollectorThread& collector, FILE* out) {
  // Reads only the first QueueCount entries of Queue, then sets the count to zero.
  const int n = collector.QueueCount;
  if (out)
    for (int i = 0; i < n; ++i) {
      const R_HTTPdecoded& r = collector.Queue[static_cast<size_t>(i)];
      std::fprintf(out, "%s\t%s\t%s\n", r.Host.c_str(), r.Resource.c_str(), r.Referer.c_str());
    }
  collector.QueueCount = 0;
  return n;
}

// One pass over the frames held in memory.
int Pass(const std::vector<TFrame>& frames, TPcapCollectorThread& collector) {
  int requests = 0;
  for (const TFrame& f : frames) {
    // The collector is passed as the callback's user pointer, the same way pcap_dispatch hands it
    // on in a live capture.
    PcapPacketHandler(reinterpret_cast<u_char*>(&collector), &f.Header, f.Bytes.data());
    // Flushing at 1000 pending requests keeps the queue from growing across the whole pass; what
    // is left at the end of the pass is flushed by the return.
    if (collector.QueueCount >= 1000) requests += Flush(collector, nullptr);
  }
  return requests + Flush(collector, nullptr);
}

// One pass straight from the file, printing the requests.
struct TStreamPass {
  TPcapCollectorThread* Collector;
  long Frames = 0;
  int Requests = 0;
};

// A C-linkage callback for pcap_dispatch; its user pointer is the TStreamPass, which counts every
// frame and forwards it to the real handler.
extern "C" void StreamFrame(u_char* user, const struct pcap_pkthdr* h, const u_char* bytes) {
  auto* pass = reinterpret_cast<TStreamPass*>(user);
  ++pass->Frames;
  PcapPacketHandler(reinterpret_cast<u_char*>(pass->Collector), h, bytes);
  if (pass->Collector->QueueCount >= 1000) pass->Requests += Flush(*pass->Collector, stdout);
}

int PrintPass(const char* file, TPcapCollectorThread& collector) {
  char errbuf[PCAP_ERRBUF_SIZE];
  pcap_t* in = pcap_open_offline(file, errbuf);
  if (!in) {
    std::fprintf(stderr, "%s\n", errbuf);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  TStreamPass pass{&collector};
  // A count of -1 on a file opened offline reads to end of file, so one call processes every
  // frame; the timing therefore includes reading the file and printing.
  pcap_dispatch(in, -1, StreamFrame, reinterpret_cast<u_char*>(&pass));
  pass.Requests += Flush(collector, stdout);
  pcap_close(in);
  std::fflush(stdout);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "frames %ld\nrequests %d\nframes_per_second %.0f\npasses 1\n", pass.Frames,
               pass.Requests, static_cast<double>(pass.Frames) / seconds);
  return 0;
}

// Builds one Ethernet frame with a TCP segment. For example, an empty payload gives total = 52,
// and the IPv6 payload length is total - 20 = 32.
std::vector<u_char> Frame(bool ipv6, const std::string& payload, uint32_t seq, bool toServer) {
  // Destination and source MAC addresses, followed by the EtherType (0x86DD or 0x0800).
  std::vector<u_char> f = {0x02, 0, 0, 0, 0, 2, 0x02, 0, 0, 0, 0, 1};
  f.push_back(ipv6 ? 0x86 : 0x08);
  f.push_back(ipv6 ? 0xDD : 0x00);
  const size_t total = 20 + 32 + payload.size();
  if (ipv6) {
    std::vector<u_char> ip(40, 0);
    ip[0] = 0x60;
    // The IPv6 payload length counts only the TCP header and payload, not the 40-byte fixed
    // header; the addresses stay zero.
    ip[4] = static_cast<u_char>((total - 20) >> 8);
    ip[5] = static_cast<u_char>(total - 20);
    ip[6] = 6;
    ip[7] = 64;
    f.insert(f.end(), ip.begin(), ip.end());
  } else {
    const u_char a = toServer ? 1 : 2, b = toServer ? 2 : 1;
    // IPv4 version and header length, total length, don't-fragment flag, TTL 64, protocol TCP, a
    // zero checksum, and addresses that swap with the direction.
    const u_char ip[20] = {0x45, 0, static_cast<u_char>(total >> 8), static_cast<u_char>(total), 0, 0,
                           0x40, 0, 64, 6, 0, 0, 192, 168, 77, a, 192, 168, 77, b};
    f.insert(f.end(), ip, ip + 20);
  }
  u_char tcp[32] = {0};
  // The client port is 0xC350 and the server port is 80; bytes 0-1 hold the source port and bytes
  // 2-3 the destination port.
  tcp[0] = toServer ? 0xC3 : 0x00;
  tcp[1] = toServer ? 0x50 : 0x50;
  tcp[2] = toServer ? 0x00 : 0xC3;
  tcp[3] = 0x50;
  // The sequence number is copied in host byte order.
  std::memcpy(tcp + 4, &seq, 4);
  tcp[12] = 8 << 4;  // 32 bytes: timestamps option
  // Sets PSH and ACK.
  tcp[13] = 0x18;
  f.insert(f.end(), tcp, tcp + 32);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

int MakeSample(const char* file, long count) {
  // A dead handle gives pcap_dump_open a link type (Ethernet) and a snapshot length without any
  // device.
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
  pcap_dumper_t* out = pcap_dump_open(dead, file);
  if (!out) {
    std::fprintf(stderr, "%s\n", pcap_geterr(dead));
    return 1;
  }
  // A fixed seed makes every generated sample identical for a given N.
  std::mt19937 rng(1981);
  const std::string bulk(1448, 'x');
  const char* pages[] = {"/", "/index.html", "/news/today", "/search?q=weather+tomorrow",
                         "/a/b/c/article-12345", "/static/app.js", "/img/logo.png", "/style.css",
                         "/wiki/Main_Page", "/forum/thread?id=998877&page=3"};
  const char* hosts[] = {"www.example.com", "news.example.org", "shop.example.net:8080",
                         "wiki.example.com", "forum.example.info"};
  long written = 0;
  for (long i = 0; i < count; ++i) {
    std::vector<u_char> f;
    // The cases are tested in order, so a GET takes precedence when both modulo rules match. For
    // example, i=25 is a GET, i=3 is an IPv6 GET, i=4 is bulk data and i=5 is an acknowledgement.
    if (i % 50 == 25) {
      const std::string host = hosts[rng() % 5];
      std::string req = std::string("GET ") + pages[rng() % 10] + " HTTP/1.1\r\nHost: " + host +
                        "\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 "
                        "Firefox/115.0\r\nAccept: text/html,application/xhtml+xml,application/"
                        "xml;q=0.9,*/*;q=0.8\r\nAccept-Language: en-US,en;q=0.5\r\nAccept-"
                        "Encoding: gzip, deflate\r\nReferer: http://" + host +
                        "/\r\nConnection: keep-alive\r\n\r\n";
      f = Frame(false, req, static_cast<uint32_t>(i), true);
    } else if (i % 97 == 3) {
      f = Frame(true, "GET /v6 HTTP/1.1\r\nHost: six.example\r\n\r\n", static_cast<uint32_t>(i), true);
    } else if (i % 2 == 0) {
      f = Frame(false, bulk, static_cast<uint32_t>(i), false);  // data from the server
    } else {
      f = Frame(false, "", static_cast<uint32_t>(i), true);  // acknowledgement
    }
    pcap_pkthdr h{};
    // Frames are 100 µs apart, 10000 per second; for example, i=12345 gives the second +1 and
    // 234500 µs.
    h.ts.tv_sec = 1700000000 + i / 10000;
    h.ts.tv_usec = static_cast<suseconds_t>((i % 10000) * 100);
    // The whole frame is recorded, so the captured length equals the wire length.
    h.caplen = h.len = static_cast<bpf_u_int32>(f.size());
    pcap_dump(reinterpret_cast<u_char*>(out), &h, f.data());
    ++written;
  }
  pcap_dump_close(out);
  pcap_close(dead);
  std::fprintf(stderr, "wrote %ld frames to %s\n", written, file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // std::atol yields 0 for a non-numeric N, which writes an empty capture.
  if (argc >= 3 && std::strcmp(argv[1], "--make") == 0)
    return MakeSample(argv[2], argc >= 4 ? std::atol(argv[3]) : 200000);
  // --print needs exactly FILE after it; otherwise only a single FILE argument is accepted, which
  // is then argv[argc - 1].
  const bool print = argc == 3 && std::strcmp(argv[1], "--print") == 0;
  if (!(argc == 2 || print)) {
    std::fprintf(stderr, "usage: %s [--print] FILE | --make FILE [FRAMES]\n", argv[0]);
    return 2;
  }
  TPcapCollectorThread collector(true, nullptr);
  if (print) return PrintPass(argv[2], collector);
  std::vector<TFrame> frames;
  if (!ReadFrames(argv[argc - 1], frames)) return 1;

  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  long passes = 0;
  int requests = 0;
  // At least one pass is made; the reported request count is that of the last pass only.
  do {
    requests = Pass(frames, collector);
    ++passes;
  } while (clock::now() - start < std::chrono::seconds(1));
  const double seconds = std::chrono::duration<double>(clock::now() - start).count();
  // For example, 200000 frames × 15 passes in 1.2 s gives 2500000 frames per second.
  const double fps = static_cast<double>(frames.size()) * static_cast<double>(passes) / seconds;
  std::printf("frames %zu\nrequests %d\nframes_per_second %.0f\npasses %ld\n", frames.size(),
               requests, fps, passes);
  return 0;
}
