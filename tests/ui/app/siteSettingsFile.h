// The settings file of the live-visit tests: one listed site in the "3 hourly" group, written in
// the file's own form, optionally after other sites spread over the built-in groups, and the
// access the program saved for it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

namespace sitefile {

inline const char* const kHost = "www.velmor-e2e.test";
inline const char* const kPath = "/news/";

// A last visit as the file writes it: the eight 16-bit words of the time, each low byte first.
inline std::string VisitHex(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                            uint16_t minute, uint16_t second) {
  const uint16_t words[8] = {year, month, 0, day, hour, minute, second, 0};
  std::string hex;
  char byte[3];
  for (uint16_t w : words) {
    std::snprintf(byte, sizeof byte, "%02X", w & 0xFF);
    hex += byte;
    std::snprintf(byte, sizeof byte, "%02X", w >> 8);
    hex += byte;
  }
  return hex;
}

// otherSites more sites come before the listed one, each in one of the five built-in groups and
// visited at some time of 2025, in no order of their visits.
inline void WriteSettings(const std::filesystem::path& file, int otherSites = 0) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  auto site = [&out](const std::string& host, const std::string& resource, int group,
                     const std::string& lastAcc) {
    const std::string lines[] = {
        "    <Site>", "      <Host><![CDATA[" + host + "]]></Host>",
        "      <Resrc><![CDATA[" + resource + "]]></Resrc>",
        "      <BelongsToTG>" + std::to_string(group) + "</BelongsToTG>",
        "      <FilterPeriod>0</FilterPeriod>", "      <Cnt>", "        <VisCnt>0</VisCnt>",
        "        <AccCnt>0</AccCnt>", "        <LastVis>" + lastAcc + "</LastVis>",
        "        <LastAcc>" + lastAcc + "</LastAcc>", "      </Cnt>", "    </Site>"};
    for (const std::string& l : lines) out << l << "\r\n";
  };
  for (const char* l : {"<VelmorTrackerSettings>", "  <TimeGroups>", "  </TimeGroups>", "  <Sites>"})
    out << l << "\r\n";
  uint32_t spread = 12345;
  for (int i = 0; i < otherSites; i++) {
    spread = spread * 1103515245u + 12345u;
    const uint32_t r = spread >> 8;
    site("site" + std::to_string(i) + ".other-e2e.test", "/", 10000001 + i % 5,
         VisitHex(2025, uint16_t(1 + r % 12), uint16_t(1 + r / 12 % 28), uint16_t(r / 336 % 24),
                  uint16_t(r / 8064 % 60), uint16_t(i % 60)));
  }
  site(kHost, kPath, 10000002, std::string(32, '0'));
  for (const char* l : {"  </Sites>", "</VelmorTrackerSettings>"}) out << l << "\r\n";
}

struct TSavedAccess {
  unsigned long AccCnt = 0;
  std::string LastAcc;  // 32 hexadecimal digits
};

// A site's access count and last access as the file holds them; nullopt when the file does not
// hold a site of that host and resource.
inline std::optional<TSavedAccess> SavedAccess(const std::string& settings, const std::string& host,
                                               const std::string& resource) {
  auto literal = [](const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
  };
  const std::regex site("<Host><!\\[CDATA\\[" + literal(host) +
                        "\\]\\]></Host>\\s*<Resrc><!\\[CDATA\\[" + literal(resource) +
                        "\\]\\]></Resrc>[\\s\\S]*?<AccCnt>(\\d+)</AccCnt>"
                        "[\\s\\S]*?<LastAcc>([0-9A-F]{32})</LastAcc>");
  std::smatch m;
  if (!std::regex_search(settings, m, site)) return std::nullopt;
  return TSavedAccess{std::stoul(m[1].str()), m[2].str()};
}

// The listed site's.
inline std::optional<TSavedAccess> SavedAccess(const std::string& settings) {
  return SavedAccess(settings, kHost, kPath);
}

}  // namespace sitefile
