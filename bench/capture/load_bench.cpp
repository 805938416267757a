// Load run (root): a private network namespace pair joined by a veth pair, the capture running
// on the client end, a bulk TCP stream across the pair at the highest rate the machine gives,
// and meanwhile a known number of HTTP GET requests. Reports how many requests reached
// TServiceApp::RecordVisit and the delay from sending each to its recording.
//
//   vwt-bench-load [--requests N] [--interval-ms M] [--streams S] [--rate-mbit R]
//                  [--small-frames]
//
// --rate-mbit paces each bulk stream to R Mbit/s (0, the default: as fast as it goes).
// --small-frames caps the veth's segment size so that the capture sees MTU-sized frames (as on
// a wired adapter) instead of 64 KB offload segments: many more frames for the same stream.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pcap/pcap.h>

#include "capture/uPcapDispatcherThread.h"
#include "capture/uPcapInitThread.h"
#include "catalogue/uServiceApp.h"
#include "support/childprocess.h"
#include "support/netns.h"
#include "platform/thread.h"

namespace {

using Clock = std::chrono::steady_clock;

// tx and rx packet counters of a device in a namespace, from "ip -s -j link".
long long Packets(const std::string& ns, const std::string& dev) {
  const std::string cmd = "ip -n " + ns + " -s -j link show dev " + dev;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  long long total = 0;
  for (const char* key : {"\"rx\":{", "\"tx\":{"}) {
    const size_t at = out.find(key);
    if (at == std::string::npos) return -1;
    const size_t pk = out.find("\"packets\":", at);
    if (pk == std::string::npos) return -1;
    total += std::atoll(out.c_str() + pk + 10);
  }
  return total;
}

void Bulk(const std::string& addr, int port, int rateMbit, std::atomic<bool>& stop,
          std::atomic<long long>& sent) {
  const int fd = ConnectTo(addr, port, 1, static_cast<unsigned long long>(rateMbit) * 1000000ull / 8);
  if (fd < 0) {
    std::perror("bulk connect");
    return;
  }
  std::vector<char> chunk(256 * 1024, 'b');
  while (!stop) {
    const ssize_t w = write(fd, chunk.data(), chunk.size());
    if (w > 0) sent += w;
  }
  close(fd);
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  int requests = 500, intervalMs = 10, streams = 2, rateMbit = 0;
  bool smallFrames = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--requests" && i + 1 < argc) requests = std::atoi(argv[++i]);
    else if (a == "--interval-ms" && i + 1 < argc) intervalMs = std::atoi(argv[++i]);
    else if (a == "--streams" && i + 1 < argc) streams = std::atoi(argv[++i]);
    else if (a == "--rate-mbit" && i + 1 < argc) rateMbit = std::atoi(argv[++i]);
    else if (a == "--small-frames") smallFrames = true;
    else {
      std::fprintf(stderr, "usage: %s [--requests N] [--interval-ms M] [--streams S] [--rate-mbit R] [--small-frames]\n", argv[0]);
      return 2;
    }
  }
  if (geteuid() != 0) {
    std::fprintf(stderr, "the load run needs root (network namespaces, capture)\n");
    return 2;
  }
  platform::MarkUiThread();
  TVethPair net;
  std::string error;
  if (!net.Create(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (smallFrames) {
    for (const auto& [ns, dev] : {std::pair{net.ClientNs, net.ClientIf}, std::pair{net.ServerNs, net.ServerIf}})
      testsupport::Run({"ip", "-n", ns, "link", "set", "dev", dev, "gso_max_size", "1500", "gso_max_segs", "1"});
  }
  THttpServer server;
  if (!server.Start(net.ServerNs, net.ServerAddr, 80, 5001) || !net.EnterClient()) {
    std::fprintf(stderr, "server or namespace failed\n");
    return 1;
  }

  SetCaptureControllerFactory(NewPcapInitThread);
  auto service = std::make_unique<TServiceApp>();
  auto* controller = dynamic_cast<TPcapInitThread*>(service->CaptureController());
  controller->Resume();
  const auto serve = [] {
    platform::ServeSynchronizeQueue();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  while (!(controller->Started && controller->MonitoredCount == 1)) serve();

  std::atomic<bool> stopBulk{false};
  std::atomic<long long> bulkBytes{0};
  std::vector<std::thread> bulk;
  for (int i = 0; i < streams; ++i)
    bulk.emplace_back(Bulk, net.ServerAddr, 5001, rateMbit, std::ref(stopBulk), std::ref(bulkBytes));
  const auto rampUntil = Clock::now() + std::chrono::milliseconds(500);
  while (Clock::now() < rampUntil) serve();

  const long long packets0 = Packets(net.ClientNs, net.ClientIf);
  const long long bytes0 = bulkBytes;
  const auto t0 = Clock::now();

  std::vector<Clock::time_point> sentAt(static_cast<size_t>(requests));
  std::vector<Clock::time_point> seenAt(static_cast<size_t>(requests));
  std::vector<bool> seen(static_cast<size_t>(requests), false);
  std::atomic<bool> senderDone{false};
  std::atomic<int> answered{0};
  std::thread sender([&] {
    for (int i = 0; i < requests; ++i) {
      sentAt[static_cast<size_t>(i)] = Clock::now();
      if (HttpGet(net.ServerAddr, 80, "load.example", "/req/" + std::to_string(i))) ++answered;
      std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
    senderDone = true;
  });

  int recorded = 0;
  Clock::time_point doneAt{};
  while (true) {
    const bool drained = platform::ServeSynchronizeQueue() > 0;
    const auto now = Clock::now();
    for (const TVisitedSite* n = drained ? service->HistoryHead() : nullptr; n && n->Active;
         n = n->Next) {
      if (n->Resource.compare(0, 5, "/req/") != 0) continue;
      const size_t i = static_cast<size_t>(std::atoi(n->Resource.c_str() + 5));
      if (i < seen.size() && !seen[i]) {
        seen[i] = true;
        seenAt[i] = now;
        ++recorded;
      }
    }
    if (senderDone && doneAt == Clock::time_point{}) doneAt = now;
    if (recorded == requests || (senderDone && now - doneAt > std::chrono::seconds(3))) {
      // Every request recorded before the sender's last pause ended: the run ends now.
      if (doneAt == Clock::time_point{}) doneAt = now;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sender.join();
  const double seconds = std::chrono::duration<double>(doneAt - t0).count();
  const long long packets1 = Packets(net.ClientNs, net.ClientIf);
  const long long bytes1 = bulkBytes;
  stopBulk = true;
  for (auto& t : bulk) t.join();

  // The capture library's own count of frames received and dropped on the adapter.
  pcap_stat stats{};
  if (TPcapDispatcherThread* d = controller->FindDispatcher(net.ClientIf); d && d->Active)
    pcap_stats(d->Handle, &stats);

  std::vector<double> delays;
  for (size_t i = 0; i < seen.size(); ++i)
    if (seen[i])
      delays.push_back(std::chrono::duration<double, std::milli>(seenAt[i] - sentAt[i]).count());

  // Stop with the adapter idle again.
  const auto idleUntil = Clock::now() + std::chrono::milliseconds(500);
  while (Clock::now() < idleUntil) serve();
  const auto s0 = Clock::now();
  controller->Terminate();
  controller->WaitFor();
  service.reset();
  const double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - s0).count();
  SetCaptureControllerFactory(nullptr);
  net.LeaveClient();
  server.Stop();

  std::printf("frames_mode %s\n", smallFrames ? "mtu-sized (offload capped)" : "offload segments");
  std::printf("bulk_rate_limit_mbit %d\n", rateMbit);
  std::printf("bulk_streams %d\nbulk_MB_per_s %.0f\n", streams,
              static_cast<double>(bytes1 - bytes0) / seconds / 1e6);
  std::printf("veth_frames_per_s %.0f\n", static_cast<double>(packets1 - packets0) / seconds);
  std::printf("capture_frames_received %u\ncapture_frames_dropped %u\n", stats.ps_recv, stats.ps_drop);
  std::printf("requests_sent %d\nrequests_answered %d\nrequests_recorded %d\nrequests_lost %d\n",
              requests, answered.load(), recorded, requests - recorded);
  std::printf("delay_ms_median %.1f\ndelay_ms_p95 %.1f\ndelay_ms_max %.1f\n", Percentile(delays, 0.5),
              Percentile(delays, 0.95), delays.empty() ? 0.0 : *std::max_element(delays.begin(), delays.end()));
  std::printf("stop_ms %.0f\n", stopMs);
  return recorded == requests ? 0 : 1;
}
