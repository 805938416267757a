// One push of the catalogue service to the panel (every 450 ms) and one tick of the panel
// (RefreshGroups and PushToService, every 1000 ms), with 100, 1000 and 10000 sites spread over
// the five built-in groups, half of them visited within the last day; the first push and the
// tick also with 40000 and 100000 sites. Then the options dialog's switching off, switching on
// and deleting of a group that holds every site. The catalogue service, the panel model and both
// list views are the real ones; the trees are not shown, except for the paint of the site list:
// every group expanded, the list 800 x 600 pixels, all visible rows painted (as the 1000 ms tick
// repaints it), and apart from that the first paint of a new panel, which also makes the shaded
// row images.
//
// Run: QT_QPA_PLATFORM=offscreen build/bin/bench_panel
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <memory>

#include "catalogue/uServiceApp.h"
#include "benchsupport/benchHub.h"
#include "benchsupport/qtBenchMain.h"
#include "panel/uPanelApp.h"
#include "platform/systime.h"
#include "toolkit/virtualtree.h"

namespace {

SYSTEMTIME Shift(const SYSTEMTIME& st, int64_t seconds) {
  return *platform::FileTimeToSystemTime(*platform::SystemTimeToFileTime(st) +
                                         seconds * 10000000);
}

// The built-in groups come in the order Uncategorized, "3 hourly", "Daily", "Weekly", "Monthly".
constexpr int kDailyIndex = 2;

struct TScene {
  // oneGroup: every site in the "Daily" group, else spread over the five built-in groups.
  explicit TScene(int sites, bool oneGroup = false) {
    InstallHub(&hub);
    panel = std::make_unique<TPanelApp>(&mainView, &visitedView);
    panel->Service = &service;
    service.SetPanel(panel.get());
    const SYSTEMTIME now = platform::LocalTimeNow();
    panel->LocalTime = [now] { return now; };
    const int groups = static_cast<int>(service.TimeGroups().size());
    for (int i = 0; i < sites; i++) {
      RSite_ExThread_transfer& r = service.ExArgs.Site;
      r.ID = 20000000 + i;
      r.Stamp = 1;
      r.Host = "site" + std::to_string(i) + ".example";
      r.Resource = "/";
      r.GroupID = service.TimeGroups()[oneGroup ? kDailyIndex : i % groups]->ID;
      service.UpdateSiteFromTransfer();
      // Every other site was visited, spread over the last day.
      if (i % 2) service.Sites().back()->Counters.LastAcc = Shift(now, -((i * 7919) % 86400));
    }
    for (int i = 0; i < 100; i++) {
      service.ExArgs.Visited.Host = "request" + std::to_string(i) + ".example";
      service.ExArgs.Visited.Resource = "/";
      service.ExArgs.Visited.Referer = "";
      service.RecordVisit();
    }
    service.PushToPanel();
    panel->RefreshGroups();
    panel->PushToService();
  }
  TTimeGroup* Daily() const {
    return panel->FindGroupByID(service.TimeGroups()[kDailyIndex]->ID, false);
  }
  virtual ~TScene() {
    service.SetPanel(nullptr);
    panel.reset();
    InstallHub(nullptr);
  }

  TBenchHub hub;
  TVirtualTree mainView;
  TVirtualTree visitedView;
  TServiceApp service;
  std::unique_ptr<TPanelApp> panel;
};

void BM_ServicePush(benchmark::State& state) {
  TScene scene(static_cast<int>(state.range(0)));
  for (auto _ : state) scene.service.PushToPanel();
}
BENCHMARK(BM_ServicePush)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_PanelTick(benchmark::State& state) {
  TScene scene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    scene.panel->RefreshGroups();
    scene.panel->PushToService();
  }
}
BENCHMARK(BM_PanelTick)->Arg(100)->Arg(1000)->Arg(10000)->Arg(40000)->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// For comparison: the first push, which builds every row.
void BM_FirstPush(benchmark::State& state) {
  for (auto _ : state) {
    TScene scene(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(scene.panel->SiteCells.size());
  }
}
BENCHMARK(BM_FirstPush)->Arg(100)->Arg(1000)->Arg(10000)->Arg(40000)->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The site list shown with every group and lately-visited node expanded.
struct TShownScene : TScene {
  explicit TShownScene(int sites, bool oneGroup = false)
      : TScene(sites, oneGroup), image(800, 600, QImage::Format_RGB32) {
    mainView.FullExpand();
    mainView.resize(image.size());
    mainView.show();
    QCoreApplication::processEvents();
    image = QImage(mainView.viewport()->size(), QImage::Format_RGB32);
  }
  void Paint() { mainView.viewport()->render(&image); }
  // Rows that show in the list, wholly or in part.
  int ShownRows() {
    int rows = 0;
    for (TTreeNode* n = mainView.GetFirstVisible(); n; n = mainView.GetNextVisible(n)) {
      const int top = mainView.GetNodeTop(n);
      if (top >= mainView.viewport()->height()) break;
      if (top >= 0) ++rows;
    }
    return rows;
  }
  QImage image;
};

void BM_PaintVisibleRows(benchmark::State& state) {
  TShownScene scene(static_cast<int>(state.range(0)));
  scene.Paint();  // the first paint makes the row images
  for (auto _ : state) scene.Paint();
  state.counters["rows"] = scene.ShownRows();
}
BENCHMARK(BM_PaintVisibleRows)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The options dialog switches the group off: its sites are parked under Uncategorized. The
// second argument: 1 when the site list is shown, every group expanded; the time then includes
// the list's laying out of its rows.
std::unique_ptr<TScene> OneGroupScene(const benchmark::State& state) {
  const int sites = static_cast<int>(state.range(0));
  if (state.range(1)) return std::make_unique<TShownScene>(sites, true);
  return std::make_unique<TScene>(sites, true);
}

// A new header comes collapsed until the deferred expand, which nothing runs here.
void ExpandAll(const benchmark::State& state, TScene& scene) {
  if (state.range(1)) scene.mainView.FullExpand();
  QCoreApplication::processEvents();
}

void BM_GroupSwitchOff(benchmark::State& state) {
  std::unique_ptr<TScene> scene = OneGroupScene(state);
  TTimeGroup* daily = scene->Daily();
  for (auto _ : state) {
    scene->panel->SetGroupEnabled(daily, false);
    QCoreApplication::processEvents();  // a shown list lays its rows out again
    state.PauseTiming();
    scene->panel->SetGroupEnabled(daily, true);
    ExpandAll(state, *scene);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GroupSwitchOff)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);

// ... and on again: the parked sites go back.
void BM_GroupSwitchOn(benchmark::State& state) {
  std::unique_ptr<TScene> scene = OneGroupScene(state);
  TTimeGroup* daily = scene->Daily();
  for (auto _ : state) {
    state.PauseTiming();
    scene->panel->SetGroupEnabled(daily, false);
    ExpandAll(state, *scene);
    state.ResumeTiming();
    scene->panel->SetGroupEnabled(daily, true);
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_GroupSwitchOn)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);

// ... or deletes it.
void BM_GroupDelete(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      std::unique_ptr<TScene> scene = OneGroupScene(state);
      state.ResumeTiming();
      scene->panel->DeleteGroup(scene->Daily(), true);
      QCoreApplication::processEvents();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GroupDelete)->ArgsProduct({{1000, 10000}, {0, 1}})->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ... on again when its sites were added while it was off (the Add Website dialog offers every
// group): their rows stand outside every header until then.
void BM_GroupSwitchOnAddedWhileOff(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      TScene scene(0);
      TTimeGroup* daily = scene.Daily();
      scene.panel->SetGroupEnabled(daily, false);
      const SYSTEMTIME now = scene.panel->LocalTime();
      for (int i = 0; i < state.range(0); i++) {
        auto site = std::make_unique<TSite>(20000000 + i);
        site->Host = "site" + std::to_string(i) + ".example";
        site->Resource = "/";
        if (i % 2) site->Counters.LastAcc = Shift(now, -((i * 7919) % 86400));
        scene.panel->AddGroupOrSite(daily, std::move(site), true);
      }
      state.ResumeTiming();
      scene.panel->SetGroupEnabled(daily, true);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GroupSwitchOnAddedWhileOff)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_FirstPaint(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      TShownScene scene(static_cast<int>(state.range(0)));
      state.ResumeTiming();
      scene.Paint();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstPaint)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return RunWidgetBenchmarks(argc, argv); }
