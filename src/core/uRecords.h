// The records shared by the catalogue service and the panel, site identity, and the local-time
// routines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/systime.h"

using platform::SYSTEMTIME;

// The visit block: 22 32-bit words, always copied whole.
struct RVisitCounters {
  SYSTEMTIME LastAcc;       // last access (all zero = never)
  SYSTEMTIME LastVis;       // carried and written, never set
  uint32_t Reserved1;
  uint32_t AccCnt;          // wraps at 2^32
  uint32_t VisCnt;          // carried and written, never incremented
  uint32_t Reserved2[11];
};
static_assert(sizeof(RVisitCounters) == 22 * 4, "the visit block is 22 words");

class TTreeNode;  // a row of the panel's list view (toolkit); the records only point at it

class TTimeGroup {
 public:
  explicit TTimeGroup(int id) : ID(id) {}
  int ID = 0;
  int Stamp = 0;
  std::string Caption;
  int Enabled = 0;
  int GroupExpanded = 0;
  int SplitterExpanded = 0;
  int FixedTag = 0;   // 0 user group, 1 Uncategorized, 2 "3 hourly", 3 "Daily", 4 "Weekly", 5 "Monthly"
  int Minutes = 0;
  bool Stale = false;
  TTreeNode* HeaderNode = nullptr;
  int OkCount = 0;
  int LatelyCount = 0;
  int SourceId = 0;
  bool Modified = false;
};

class TVisitedSite {
 public:
  TVisitedSite(int id, const std::string& host, const std::string& resource) {
    Reset(id, host, resource);
  }
  // Sets Id, Host, Resource and clears Referer; Active, the links and Counters stay.
  void Reset(int id, const std::string& host, const std::string& resource) {
    Id = id;
    Host = host;
    Resource = resource;
    Referer.clear();
  }
  bool Active = false;
  TVisitedSite* Next = nullptr;
  TVisitedSite* Prev = nullptr;
  int Id = 0;
  std::string Host;
  std::string Resource;
  std::string Referer;
  RVisitCounters Counters{};
};

struct RTimeGroup_ExThread_transfer {
  int ListVersion = 0;
  int ID = 0;
  int Stamp = 0;
  std::string Caption;
  int Enabled = 0;
  int GroupExpanded = 0;
  int SplitterExpanded = 0;
  int FixedTag = 0;
  int Minutes = 0;
};

struct RSite_ExThread_transfer {
  int ListVersion = 0;
  int ID = 0;
  int Stamp = 0;
  std::string Host;
  std::string Resource;
  std::string LastReferer;
  int GroupID = 0;
  int FilterPeriod = 0;
  RVisitCounters Counters{};
};

struct RVisitedSite_ExThread_transfer {
  int ID = 0;
  std::string Host;
  std::string Resource;
  std::string Referer;
  RVisitCounters Counters{};
};

// Text of a time: (WithDate: short date + ", ") + long time; "?" for an invalid record.
void SystemTimeToText(const SYSTEMTIME& st, bool WithDate, std::string& S);
void ByteToHexChars(uint8_t b, char& Hi, char& Lo);
// The 32 upper-case hex digits of 16 bytes in memory order.
void BinToHexStr(const void* Buf16, std::string& S);
std::string SystemTimeToHex(const SYSTEMTIME& st);
// HexToBytes into a 32-byte work buffer with Max 32; true (and Buf16 filled) for 16 or more bytes.
bool HexStrToBin16(void* Buf16, const std::string& S);
bool SameSystemTime(const SYSTEMTIME& a, const SYSTEMTIME& b);
int CompareSystemTime(const SYSTEMTIME& a, const SYSTEMTIME& b);
uint32_t TickDiff(uint32_t a, uint32_t b);
int SystemTimeDiffMs(const SYSTEMTIME& a, const SYSTEMTIME& b);
int SystemTimeDiffSec(const SYSTEMTIME& a, const SYSTEMTIME& b);
bool UrlMatchesHostPath(const std::string& Url, const std::string& Host, const std::string& Res);
// Do a request (or history address) and a site name the same site: the hosts equal without
// regard to case, one leading "www." or "WWW." not counted on either side; the resources equal
// without regard to case, "%" and two hexadecimal digits the same as the byte they encode (but
// "/" and "?", which would move a path segment or the query); an empty resource the same as
// any resource of one character ("/"). ReqResLen is ReqRes.size().
bool SameSite(std::string_view ReqHost, std::string_view ReqRes, const std::string& SiteHost,
              const std::string& SiteRes);
void ExtractHostName(const std::string& S, std::string& Host);
