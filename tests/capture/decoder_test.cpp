// The packet callback and the request decoder over hand-built frames, and over a capture file
// written and read back with the capture library.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "capture/uPcapCollectorThread.h"
#include "capture/uPcapInitThread.h"
#include "captureTestSupport.h"

using namespace std::string_literals;

namespace {

// Runs one frame through the callback, with the frame in a buffer of exactly its captured size
// so that a read beyond it is caught by the address sanitizer.
void Feed(TPcapCollectorThread& collector, const std::vector<uint8_t>& frame) {
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[frame.size()]);
  if (!frame.empty()) std::memcpy(bytes.get(), frame.data(), frame.size());
  pcap_pkthdr header{};
  header.caplen = static_cast<bpf_u_int32>(frame.size());
  header.len = header.caplen;
  PcapPacketHandler(reinterpret_cast<u_char*>(&collector), &header, bytes.get());
}

const std::string kHostX = "Host: x\r\n\r\n";

struct TDecodeCase {
  const char* Name;
  std::string Payload;
  TFrameShape Shape;
  bool Queued;
  std::string Host, Resource, Referer, Extension;
  std::string LogLine;  // the line queued when log kind 16 is on ("" = none)
};

TFrameShape Ether(uint16_t type) { TFrameShape s; s.EtherType = type; return s; }
TFrameShape Pppoe(uint16_t protocol = 0x0021, int lengthExtra = 0) {
  TFrameShape s;
  s.Pppoe = true;
  s.PppProtocol = protocol;
  s.PppoeLengthExtra = lengthExtra;
  return s;
}
TFrameShape Headers(uint8_t ipWords, uint8_t tcpWords, int totalExtra = 0) {
  TFrameShape s;
  s.IpWords = ipWords;
  s.TcpWords = tcpWords;
  s.TotalLengthExtra = totalExtra;
  return s;
}
TFrameShape Cut(int bytes) { TFrameShape s; s.CutBytes = bytes; return s; }
// A frame whose length fields claim less than it carries, cut to Keep bytes: the fields pass
// their tests, so only the captured length keeps the next header's read inside the frame.
TFrameShape ShortFrameWithSmallFields(bool pppoe, size_t payload, size_t keep) {
  TFrameShape s;
  s.Pppoe = pppoe;
  const size_t full = 14 + (pppoe ? 8 : 0) + 40 + payload;
  if (pppoe)
    s.PppoeLengthExtra = -static_cast<int>(40 + payload + 2);  // PPPoE length 0
  else
    s.TotalLengthExtra = -static_cast<int>(20 + payload);  // total length = the IPv4 header
  s.CutBytes = static_cast<int>(full - keep);
  return s;
}

std::string Decoded(const std::string& host, const std::string& res, const std::string& ref = "") {
  return "tx:Decoded, host=" + host + ", resource=" + res + ", referer=" + ref;
}

const std::string kSimple = "GET /a HTTP/1.1\r\n" + kHostX;
const std::string kTarget150 = "/" + std::string(149, 'a');
const std::string kTarget151 = "/" + std::string(150, 'a');

const TDecodeCase kCases[] = {
    {"RequestLineAndHost", kSimple, {}, true, "x", "/a", "", "", Decoded("x", "/a")},
    {"LettersInAnyCaseHostKeptAsSent",
     "gEt /index.html HTTP/1.1\r\nhOsT: Example.COM:8080\r\nREFERER: http://r/p\r\n\r\n", {}, true,
     "Example.COM:8080", "/index.html", "http://r/p", ".html",
     Decoded("Example.COM:8080", "/index.html", "http://r/p")},
    {"VlanTagged", kSimple, Ether(0x8100), false, "", "", "", "", ""},
    {"IPv6", kSimple, Ether(0x86DD), false, "", "", "", "", ""},
    {"PppoeDiscovery", kSimple, Ether(0x8863), false, "", "", "", "", ""},
    {"PppoeSessionIPv4", kSimple, Pppoe(), true, "x", "/a", "", "", Decoded("x", "/a")},
    {"PppoeOtherProtocol", kSimple, Pppoe(0x0057), false, "", "", "", "", ""},
    {"PppoeLengthUpToCapturedLength", kSimple, Pppoe(0x0021, 6), true, "x", "/a", "", "",
     Decoded("x", "/a")},
    {"PppoeLengthBeyondCapturedLength", kSimple, Pppoe(0x0021, 7), false, "", "", "", "", ""},
    {"IpHeaderLengthZero", kSimple, Headers(0, 5), false, "", "", "", "", ""},
    {"IpTotalLengthBeyondFrame", kSimple, Headers(5, 5, 1), false, "", "", "", "", ""},
    {"TcpHeaderShorterThan20", kSimple, Headers(5, 4), false, "", "", "", "", ""},
    {"IpAndTcpOptions", kSimple, Headers(6, 8), true, "x", "/a", "", "", Decoded("x", "/a")},
    {"CutInsideEthernetHeader", kSimple, Cut(static_cast<int>(kSimple.size()) + 40 + 2), false,
     "", "", "", "", ""},
    {"CutInsideIpHeader", kSimple, Cut(static_cast<int>(kSimple.size()) + 20 + 18), false, "",
     "", "", "", ""},
    {"CutInsideTcpHeader", kSimple, Cut(static_cast<int>(kSimple.size()) + 10), false, "", "",
     "", "", ""},
    {"CutInsidePayload", kSimple, Cut(3), false, "", "", "", "", ""},
    {"PppoeCutBeforeItsProtocol", kSimple, ShortFrameWithSmallFields(true, kSimple.size(), 21),
     false, "", "", "", "", ""},
    {"TotalLengthWithinAFrameCutBeforeTheTcpOffset", kSimple,
     ShortFrameWithSmallFields(false, kSimple.size(), 14 + 20 + 12), false, "", "", "", "", ""},
    {"PaddingAfterTheDatagramIsNotPayload", "GET /a HTTP/1.1\r\nHost: x\r\n", Headers(5, 5, -2),
     false, "", "", "", "", "tx2:?"},
    {"PayloadOfFourBytes", "GET ", {}, false, "", "", "", "", ""},
    {"NotAGet", "POST /a HTTP/1.1\r\n" + kHostX, {}, false, "", "", "", "", ""},
    {"GetFollowedByTab", "GET\t/a HTTP/1.1\r\n" + kHostX, {}, false, "", "", "", "", ""},
    {"HostWithoutBlank", "GET /a HTTP/1.1\r\nHost:x\r\n\r\n", {}, false, "", "", "", "", "tx2:?"},
    {"KeywordAtLineEnd", "GET /a HTTP/1.1\r\nHost:\r\nx\r\n\r\n", {}, false, "", "", "", "",
     "tx2:?"},
    {"NoHostHeader", "GET /a HTTP/1.1\r\nAccept: */*\r\n\r\n", {}, false, "", "", "", "", "tx2:?"},
    {"LastLineWithoutEnd", "GET /a HTTP/1.1\r\nHost: x", {}, false, "", "", "", "", "tx2:?"},
    {"Target150Bytes", "GET " + kTarget150 + " HTTP/1.1\r\n" + kHostX, {}, true, "x", kTarget150,
     "", "", Decoded("x", kTarget150)},
    {"Target151Bytes", "GET " + kTarget151 + " HTTP/1.1\r\n" + kHostX, {}, false, "", "", "", "",
     ""},
    {"LongTargetEndingThePayload", "GET " + kTarget151 + "b", {}, false, "", "", "", "", ""},
    {"Jpg", "GET /p/cat.jpg HTTP/1.1\r\n" + kHostX, {}, false, "", "", "", "", "extenzija .jpg"},
    {"Jpeg", "GET /p/cat.jpeg HTTP/1.1\r\n" + kHostX, {}, false, "", "", "", "", "extenzija .jpeg"},
    {"Script", "GET /lib/app.js HTTP/1.1\r\n" + kHostX, {}, false, "", "", "", "", "extenzija .js"},
    {"QueryEndingInCss", "GET /s?f=site.css HTTP/1.1\r\n" + kHostX, {}, false, "", "", "", "",
     "extenzija .css"},
    {"UpperCaseExtensionGoesOn", "GET /p/CAT.JPG HTTP/1.1\r\n" + kHostX, {}, true, "x", "/p/CAT.JPG",
     "", ".JPG", Decoded("x", "/p/CAT.JPG")},
    {"HtmlGoesOn", "GET /p/a.html HTTP/1.1\r\n" + kHostX, {}, true, "x", "/p/a.html", "", ".html",
     Decoded("x", "/p/a.html")},
    {"DotInFolderName", "GET /dir.d/abcde HTTP/1.1\r\n" + kHostX, {}, true, "x", "/dir.d/abcde",
     "", "", Decoded("x", "/dir.d/abcde")},
    {"AbsoluteTarget", "GET http://Other.example/p/q?x=1 HTTP/1.1\r\n" + kHostX, {}, true, "x",
     "/p/q?x=1", "", "", Decoded("x", "/p/q?x=1")},
    {"TargetWhoseQueryCarriesAnAddress", "GET /r?u=http://other.org/x HTTP/1.1\r\n" + kHostX, {},
     true, "x", "/r?u=http://other.org/x", "", "", Decoded("x", "/r?u=http://other.org/x")},
    {"AbsoluteTargetWhoseQueryCarriesAnAddress",
     "GET http://x/r?u=http://other.org/x HTTP/1.1\r\n" + kHostX, {}, true, "x",
     "/r?u=http://other.org/x", "", "", Decoded("x", "/r?u=http://other.org/x")},
    {"AbsoluteTargetWithoutPath", "GET http://other.example HTTP/1.1\r\n" + kHostX, {}, true, "x",
     "", "", "", Decoded("x", "")},
    {"LaterGetAndHostWin", "GET /a HTTP/1.1\r\nX: get /b\r\nHost: x\r\nHost: y\r\n\r\n", {}, true,
     "y", "/b", "", "", Decoded("y", "/b")},
    {"ZeroByteCutsReferer", "GET /a HTTP/1.1\r\nHost: x\r\nReferer: r\0zz\r\n\r\n"s, {}, true,
     "x", "/a", "r", "", Decoded("x", "/a", "r")},
    {"ZeroByteEndsTheText", "GET /a\0b HTTP/1.1\r\nHost: x\r\n\r\n"s, {}, false, "", "", "", "",
     "tx2:?"},
};

void PrintTo(const TDecodeCase& c, std::ostream* os) { *os << c.Name; }

class CaptureDecode : public testing::TestWithParam<TDecodeCase> {};

TEST_P(CaptureDecode, FrameGivesTheExpectedRecordAndLogLine) {
  const TDecodeCase& c = GetParam();
  for (const int mask : {LOG_BIT_HTTP, 0}) {
    SCOPED_TRACE(mask ? "decoded-request log on" : "decoded-request log off");
    TRecordingHub hub(mask);
    TPcapCollectorThread collector(true, nullptr);
    Feed(collector, BuildFrame(c.Payload, c.Shape));
    ASSERT_EQ(collector.QueueCount, c.Queued ? 1 : 0);
    if (c.Queued) {
      const R_HTTPdecoded& r = collector.Queue[0];
      EXPECT_TRUE(r.HostFound);
      EXPECT_EQ(r.Host, c.Host);
      EXPECT_EQ(r.Resource, c.Resource);
      EXPECT_EQ(r.Referer, c.Referer);
      EXPECT_EQ(r.Extension, c.Extension);
    }
    if (mask && !c.LogLine.empty())
      EXPECT_EQ(collector.LogLines, std::vector<std::string>{c.LogLine});
    else
      EXPECT_TRUE(collector.LogLines.empty());
    EXPECT_TRUE(hub.Lines().empty());  // nothing is written to the log window from here
  }
}

INSTANTIATE_TEST_SUITE_P(CaptureFrames, CaptureDecode, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TDecodeCase>& i) {
                           return std::string(i.param.Name);
                         });

// Every one of the twelve excluded extensions drops its request with its log line; others of
// the same lengths, and the listed ones in another case, go on.
TEST(CaptureDecodeExtensions, TheTwelveExcludedAndNoOthers) {
  const struct {
    const char* Extension;
    bool Excluded;
  } cases[] = {
      {".jpg", true},  {".png", true},  {".gif", true},  {".js", true},   {".dat", true},
      {".exe", true},  {".zip", true},  {".jpeg", true}, {".rar", true},  {".ico", true},
      {".xml", true},  {".css", true},  {".htm", false}, {".php", false}, {".json", false},
      {".Js", false},  {".svg", false}, {".cs", false},  {".jpe", false}, {".jpgs", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Extension);
    TRecordingHub hub(LOG_BIT_HTTP);
    TPcapCollectorThread collector(true, nullptr);
    const std::string extension = c.Extension;
    Feed(collector, BuildFrame("GET /dir/file" + extension + " HTTP/1.1\r\n" + kHostX));
    ASSERT_EQ(collector.QueueCount, c.Excluded ? 0 : 1);
    if (c.Excluded) {
      EXPECT_EQ(collector.LogLines, std::vector<std::string>{"extenzija " + extension});
    } else {
      EXPECT_EQ(collector.Queue[0].Extension, c.Extension);
    }
  }
}

TEST(CaptureDecodeTokenizer, TooLongTargetReturnsOne) {
  struct {
    std::string Payload;
    int Result;
  } cases[] = {
      {"GET " + kTarget150 + " ", 0},
      {"GET " + kTarget151 + " ", 1},
      {"GET " + kTarget151 + "bb", 1},  // refused also when the payload ends inside the target
      {"GET /a HTTP/1.1\r\nX-Long: " + kTarget151 + " \r\n", 0},  // only the target is limited
  };
  for (const auto& c : cases) {
    R_HTTPdecoded r;
    EXPECT_EQ(DecodeHTTPRequest(reinterpret_cast<const uint8_t*>(c.Payload.data()),
                                static_cast<int>(c.Payload.size()), r),
              c.Result)
        << c.Payload.size();
  }
}

TEST(CaptureDecodeTokenizer, AbsoluteUrlTest) {
  const struct {
    const char* Text;
    bool Absolute;
  } cases[] = {
      {"http://x/a", true},        {"HTTPS://x", true},       {"/a:b/c", false},
      {"/path", false},            {"::/", false},            {":/", true},
      {"abcdefghijklm:/", true},   // colon at 14, slash at 15
      {"abcdefghijklmn:/", false}, // the slash is the 16th character
      {"a:", false},               {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAbsoluteURL(c.Text), c.Absolute) << c.Text;
}

// A capture file written with the library's dump routines and read back through the callback:
// the requests come out in frame order, the rest is skipped.
TEST(CaptureDecodeFile, RequestsOfACaptureFileInOrder) {
  TRecordingHub hub(0);
  const std::filesystem::path dir = testing::TempDir();
  const std::string file = (dir / "vwt_capture_decode.pcap").string();
  const std::vector<std::vector<uint8_t>> frames = {
      BuildFrame("GET /first HTTP/1.1\r\nHost: one.example\r\n\r\n"),
      BuildFrame("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
      BuildFrame(kSimple, Ether(0x86DD)),
      BuildFrame("GET /logo.png HTTP/1.1\r\nHost: one.example\r\n\r\n"),
      BuildFrame("GET /second HTTP/1.1\r\nHost: two.example\r\nReferer: http://one.example/first\r\n\r\n",
                 Pppoe()),
      BuildFrame("GET /third?q=1 HTTP/1.0\r\nHost: three.example\r\n\r\n"),
  };
  {
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    ASSERT_NE(dead, nullptr);
    pcap_dumper_t* dumper = pcap_dump_open(dead, file.c_str());
    ASSERT_NE(dumper, nullptr) << pcap_geterr(dead);
    for (const auto& f : frames) {
      pcap_pkthdr h{};
      h.caplen = h.len = static_cast<bpf_u_int32>(f.size());
      pcap_dump(reinterpret_cast<u_char*>(dumper), &h, f.data());
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
  }
  char errbuf[PCAP_ERRBUF_SIZE];
  pcap_t* in = pcap_open_offline(file.c_str(), errbuf);
  ASSERT_NE(in, nullptr) << errbuf;
  TPcapCollectorThread collector(true, nullptr);
  EXPECT_EQ(pcap_dispatch(in, -1, PcapPacketHandler, reinterpret_cast<u_char*>(&collector)),
            static_cast<int>(frames.size()));
  pcap_close(in);
  std::filesystem::remove(file);

  ASSERT_EQ(collector.QueueCount, 3);
  EXPECT_EQ(collector.Queue[0].Host, "one.example");
  EXPECT_EQ(collector.Queue[0].Resource, "/first");
  EXPECT_EQ(collector.Queue[1].Host, "two.example");
  EXPECT_EQ(collector.Queue[1].Resource, "/second");
  EXPECT_EQ(collector.Queue[1].Referer, "http://one.example/first");
  EXPECT_EQ(collector.Queue[2].Host, "three.example");
  EXPECT_EQ(collector.Queue[2].Resource, "/third?q=1");
}

}  // namespace
