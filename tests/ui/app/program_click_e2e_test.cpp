// The built program on a private X server: a site's link, as the program painted it, clicked with
// the real pointer (xdotool) opens the site in the browser whose window stands below the
// program's: a stand-in program named firefox, which gets the site's host in lower case, its path
// and query as listed, and no descriptor of the program (its capture sockets, its X connection)
// besides standard input, output and error.
#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>

#include "platform/process.h"
#include "programFixture.h"
#include "support/standinbrowser.h"
#include "support/testwindows.h"

namespace {

// One listed site in the "3 hourly" group, whose header is open, so its link shows.
void WriteSettings(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << "<VelmorTrackerSettings>\r\n  <TimeGroups>\r\n    <TimeGroup>\r\n"
         "      <ID>10000002</ID>\r\n      <Caption><![CDATA[3 hourly]]></Caption>\r\n"
         "      <Minutes>180</Minutes>\r\n      <FixedTag>2</FixedTag>\r\n"
         "      <Enabled>1</Enabled>\r\n      <GroupExpanded>1</GroupExpanded>\r\n"
         "      <SplitterExpanded>0</SplitterExpanded>\r\n    </TimeGroup>\r\n"
         "  </TimeGroups>\r\n  <Sites>\r\n    <Site>\r\n"
         "      <Host><![CDATA[www.Click-E2E.test]]></Host>\r\n"
         "      <Resrc><![CDATA[/Wiki/Main_Page?Id=AbC]]></Resrc>\r\n"
         "      <BelongsToTG>10000002</BelongsToTG>\r\n      <FilterPeriod>0</FilterPeriod>\r\n"
         "    </Site>\r\n  </Sites>\r\n</VelmorTrackerSettings>\r\n";
}

// A pixel of the window in the colour of a site's link that is not under the mouse (dark
// green, 0x40 0x5F 0x40; edges of the letters are blended with the white row), in root
// coordinates.
std::optional<std::pair<int, int>> FindLink(const std::string& display,
                                            const platform::TopWindow& w) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  std::optional<std::pair<int, int>> found;
  if (xcb_connection_has_error(c) == 0) {
    const int width = w.rect.Width(), height = w.rect.Height();
    xcb_get_image_reply_t* img = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w.window, 0, 0, uint16_t(width),
                      uint16_t(height), ~0u),
        nullptr);
    if (img && img->depth == 24 &&
        xcb_get_image_data_length(img) >= width * height * 4) {
      const uint8_t* px = xcb_get_image_data(img);
      auto near = [](int a, int b) { return std::abs(a - b) <= 6; };
      for (int y = 0; y < height && !found; y++)
        for (int x = 0; x < width; x++) {
          const uint8_t* p = px + (y * width + x) * 4;  // blue, green, red, unused
          if (near(p[2], 0x40) && near(p[1], 0x5F) && near(p[0], 0x40)) {
            found = std::make_pair(w.rect.left + x, w.rect.top + y);
            break;
          }
        }
    }
    free(img);
  }
  xcb_disconnect(c);
  return found;
}

TEST_F(ProgramTest, ClickOnAPaintedLinkOpensTheSite) {
  testsupport::TTempDir bin("click-e2e");
  ASSERT_TRUE(bin.Made());
  testsupport::TStandinPrograms standins(bin.Path(), VWT_STANDIN_BROWSER);
  standins.InstallXdgOpen();  // the program inherits PATH and the record file's name
  WriteSettings(SettingsFile());
  // A browser's window, below the program's window when that shows.
  testsupport::TChildProcess firefox({standins.Install("firefox"), "--stay"});
  ASSERT_TRUE(firefox.Started());
  ASSERT_TRUE(testsupport::Eventually([&] {
    return fs::path(platform::ProcessExePath(uint32_t(firefox.Pid()))).filename() == "firefox";
  }));
  testsupport::TTestWindows windows(xvfb_.Display());
  windows.Create("Start Page - Mozilla Firefox", 600, 500, 300, 200, true,
                 uint32_t(firefox.Pid()));
  windows.Sync();

  const pid_t pid = Start({});
  ASSERT_GT(pid, 0);
  auto w = WaitMainWindow(pid, true);
  ASSERT_TRUE(w) << "the program shows no main window";
  std::optional<std::pair<int, int>> link;
  ASSERT_TRUE(testsupport::Eventually([&] {
    if (auto now = MainWindow(pid)) link = FindLink(xvfb_.Display(), *now);
    return link.has_value() || !Running(pid);
  }, kStartBound) && link) << "no link painted";

  const testsupport::TSpawnOptions env{.Environment = {"DISPLAY=" + xvfb_.Display()}};
  ASSERT_EQ(testsupport::Run({"xdotool", "mousemove", "--sync", std::to_string(link->first),
                              std::to_string(link->second)},
                             env),
            0);
  ASSERT_EQ(testsupport::Run({"xdotool", "click", "1"}, env), 0);
  ASSERT_TRUE(testsupport::Eventually([&] { return !standins.Records().empty(); }, kStartBound))
      << "nothing was opened";
  EXPECT_EQ(standins.Records(),
            (std::vector<std::vector<std::string>>{
                {"firefox", "http://www.click-e2e.test/Wiki/Main_Page?Id=AbC"}}));
  EXPECT_EQ(standins.Descriptors(), std::vector<std::string>{"0 1 2"});

  ASSERT_TRUE(Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
  EXPECT_EQ(WaitExit(pid, kEndBound), 0);
}

}  // namespace
