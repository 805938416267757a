// The settings file of the live-visit tests: one listed site in the "3 hourly" group, written in
// the file's own form, and the access the program saved for it.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

namespace sitefile {

inline const char* const kHost = "www.velmor-e2e.test";
inline const char* const kPath = "/news/";

inline void WriteSettings(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  const char* lines[] = {
      "<VelmorTrackerSettings>", "  <TimeGroups>", "  </TimeGroups>", "  <Sites>", "    <Site>",
      "      <Host><![CDATA[www.velmor-e2e.test]]></Host>", "      <Resrc><![CDATA[/news/]]></Resrc>",
      "      <BelongsToTG>10000002</BelongsToTG>", "      <FilterPeriod>0</FilterPeriod>",
      "      <Cnt>", "        <VisCnt>0</VisCnt>", "        <AccCnt>0</AccCnt>",
      "        <LastVis>00000000000000000000000000000000</LastVis>",
      "        <LastAcc>00000000000000000000000000000000</LastAcc>", "      </Cnt>", "    </Site>",
      "  </Sites>", "</VelmorTrackerSettings>"};
  for (const char* l : lines) out << l << "\r\n";
}

struct TSavedAccess {
  unsigned long AccCnt = 0;
  std::string LastAcc;  // 32 hexadecimal digits
};

// The listed site's access count and last access as the file holds them; nullopt when the file
// does not hold the site.
inline std::optional<TSavedAccess> SavedAccess(const std::string& settings) {
  static const std::regex site(
      "<Host><!\\[CDATA\\[www\\.velmor-e2e\\.test\\]\\]></Host>[\\s\\S]*?<AccCnt>(\\d+)</AccCnt>"
      "[\\s\\S]*?<LastAcc>([0-9A-F]{32})</LastAcc>");
  std::smatch m;
  if (!std::regex_search(settings, m, site)) return std::nullopt;
  return TSavedAccess{std::stoul(m[1].str()), m[2].str()};
}

}  // namespace sitefile
