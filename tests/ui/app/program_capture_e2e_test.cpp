// The built program end to end with a real visit: a listed site, a real HTTP GET for it on a
// private veth adapter, the program ended by the outside message, and the settings file holding
// the access. Needs root (network namespaces, packet capture).
#include "support/netns.h"
#include "programFixture.h"
#include "siteSettingsFile.h"
#include "support/eventually.h"

namespace {

using sitefile::kHost;
using sitefile::kPath;

// Packet sockets open in the process's network namespace (the program is alone in it).
int PacketSockets(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/net/packet");
  std::string line;
  int n = -1;  // the header line
  while (std::getline(in, line)) ++n;
  return n;
}

class CaptureProgramTest : public ProgramTest {};

TEST_F(CaptureProgramTest, AVisitOnTheWireIsCountedAndSaved) {
  if (geteuid() != 0) GTEST_SKIP() << "live capture needs root";
  TVethPair pair;
  std::string error;
  ASSERT_TRUE(pair.Create(error)) << error;
  THttpServer server;
  ASSERT_TRUE(server.Start(pair.ServerNs, pair.ServerAddr, 80));
  sitefile::WriteSettings(SettingsFile());

  const pid_t pid = Start({}, {"ip", "netns", "exec", pair.ClientNs});
  ASSERT_GT(pid, 0);
  auto w = WaitMainWindow(pid, true);
  ASSERT_TRUE(w) << "no main window";
  // The capture has opened the adapters once packet sockets exist in the namespace.
  ASSERT_TRUE(testsupport::Eventually([&] { return PacketSockets(pid) >= 1; }, 60s));

  // A few requests for the listed page, the first ones possibly before the adapter is ready.
  ASSERT_TRUE(pair.EnterClient());
  int answered = 0;
  for (int i = 0; i < 5; ++i) {
    if (HttpGet(pair.ServerAddr, 80, kHost, kPath, "http://example.test/")) ++answered;
    std::this_thread::sleep_for(300ms);
  }
  pair.LeaveClient();
  ASSERT_GT(answered, 0);
  EXPECT_TRUE(testsupport::Eventually([&] { return server.Requests.load() >= answered; }));
  // Nothing outside the program shows when a request is recorded: a frame is read within the
  // 300 ms read time-out and the collector hands its queue over every 100 ms. Leave it ample
  // time, also on a machine busy with other tests.
  std::this_thread::sleep_for(5s);

  ASSERT_TRUE(Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
  EXPECT_EQ(WaitExit(pid, kEndBound), 0);

  const std::string settings = ReadFile(SettingsFile());
  const auto access = sitefile::SavedAccess(settings);
  ASSERT_TRUE(access) << settings;
  EXPECT_GE(access->AccCnt, 1u) << settings;
  EXPECT_NE(access->LastAcc, std::string(32, '0')) << settings;
}

}  // namespace
