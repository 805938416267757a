// Live-capture fixtures: two private network namespaces joined by a veth pair, a small HTTP
// server in one of them, and a plain HTTP client. Every address lives inside the namespaces.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Moves the calling thread into the named network namespace; false on failure.
bool EnterNetns(const std::string& name);

// Removes the namespaces of TVethPair's own naming whose process has ended (a run that crashed
// or was killed before its clean-up). TVethPair::Create calls it first.
void RemoveLeftoverNamespaces();

class TVethPair {
 public:
  TVethPair();
  ~TVethPair();  // deletes both namespaces (and with them the veth pair)
  TVethPair(const TVethPair&) = delete;
  TVethPair& operator=(const TVethPair&) = delete;

  // Creates the namespaces, the pair, the addresses (/24) and brings both ends up.
  bool Create(std::string& error);
  void Destroy();
  // Moves the calling thread into the client namespace / back to where it was.
  bool EnterClient();
  void LeaveClient();
  // Removes the veth pair / makes it again with the same names and addresses.
  bool RemovePair();
  bool AddPair(std::string& error);

  std::string ClientNs, ServerNs;
  std::string ClientIf = "vwtcap0", ServerIf = "vwtsrv0";
  std::string ClientAddr, ServerAddr;

 private:
  int originalNs_ = -1;
  bool created_ = false;
};

// Ends the process (after removing the pair's namespaces) when it is still alive after the bound:
// a stop that never returns is a failure, reported as such rather than left to the test runner's
// time-out, and leaves no namespaces behind.
class THangGuard {
 public:
  THangGuard(TVethPair& net, std::chrono::seconds bound, std::string what);
  ~THangGuard();
  THangGuard(const THangGuard&) = delete;
  THangGuard& operator=(const THangGuard&) = delete;

 private:
  TVethPair& net_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

// A tiny HTTP/1.0 server on its own thread inside a namespace: answers every request with
// "ok" and counts them. With Sink set it also accepts bulk connections on SinkPort and
// discards what they send.
class THttpServer {
 public:
  ~THttpServer() { Stop(); }
  bool Start(const std::string& netns, const std::string& addr, int port, int sinkPort = 0);
  void Stop();
  std::atomic<int> Requests{0};
  std::atomic<long long> SinkBytes{0};

 private:
  void Run(const std::string& netns, const std::string& addr, int port, int sinkPort);
  std::thread thread_;
  std::vector<std::thread> sinks_;
  std::atomic<bool> stop_{false};
  std::atomic<int> ready_{0};  // 0 starting, 1 listening, -1 failed
};

// A TCP connection from the calling thread's namespace, with send and receive time-outs and,
// when Pacing is not 0, the kernel pacing the connection to that many bytes a second.
// The descriptor, or -1.
int ConnectTo(const std::string& addr, int port, int timeoutSec, unsigned long long pacing = 0);

// Sends one GET request in a single write from the calling thread's namespace and reads the
// reply until the server closes. True when a reply starting with "HTTP/" came back.
bool HttpGet(const std::string& addr, int port, const std::string& host, const std::string& path,
             const std::string& referer = "");
// The same with the whole request (head and an empty line) given.
bool HttpRequest(const std::string& addr, int port, const std::string& request);
