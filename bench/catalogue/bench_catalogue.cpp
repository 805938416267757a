// Reading and writing the settings file with 100, 1000 and 10000 sites, and one decoded request
// entering the full history while the catalogue holds that many sites (up to 100000), also when
// every site is a page of the request's host, so that each path is compared. The write that
// follows a change in two parts, at 10000 and 100000 sites: the copy taken on the
// user-interface thread (the pause the user may feel) and the write of that copy on the saver's
// thread.
//
// Run: build/bin/bench_catalogue
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalogue/uServiceApp.h"
#include "benchsupport/benchHub.h"

namespace {

TBenchHub hub;

std::string Name(const char* format, int k) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, k);
  return buf;
}

// A catalogue of n sites over the built-in groups, as the panel hands them over, each visited once
// when Visited; with OneHost every site is a page of one host, its path percent-encoded in part.
void Fill(TServiceApp& app, int n, bool Visited, bool OneHost = false) {
  for (int k = 0; k < n; ++k) {
    RSite_ExThread_transfer& s = app.ExArgs.Site;
    s.ID = 10001 + k;
    s.Stamp = 1;
    s.Host = OneHost ? std::string("pages.example.org") : Name("site%d.example.org", k);
    s.Resource = OneHost ? Name("/page%%7C%d", k) : Name("/page/%d", k);
    s.GroupID = 10000001 + k % 5;
    app.UpdateSiteFromTransfer();
    if (Visited) app.CountSiteAccess(s.Host, s.Resource, "http://ref.example/");
  }
}

std::string TempFile() {
  static std::string path = [] {
    std::string t = "/tmp/vwt-bench-catalogue-XXXXXX";
    const int fd = mkstemp(t.data());
    if (fd >= 0) close(fd);
    return t;
  }();
  return path;
}

void BM_SaveSettings(benchmark::State& state) {
  InstallHub(&hub);
  TServiceApp app;
  Fill(app, int(state.range(0)), true);
  for (auto _ : state) app.SaveSettingsToFile(TempFile());
}

void BM_LoadSettings(benchmark::State& state) {
  InstallHub(&hub);
  {
    TServiceApp app;
    Fill(app, int(state.range(0)), true);
    app.SaveSettingsToFile(TempFile());
  }
  for (auto _ : state) {
    TServiceApp app;
    app.SettingsFileName = TempFile();
    app.LoadSettings();
    benchmark::DoNotOptimize(app.Sites().size());
  }
}

// The user-interface thread's share of a write after a change.
void BM_SaveCopy(benchmark::State& state) {
  InstallHub(&hub);
  TServiceApp app;
  Fill(app, int(state.range(0)), true);
  for (auto _ : state) {
    TSettingsCopy copy = app.CopyForSave();
    benchmark::DoNotOptimize(copy.Sites.data());
  }
}

// The saver thread's share: the copy made into the file's text and written (flushed to disk).
void BM_SaveCopyWrite(benchmark::State& state) {
  InstallHub(&hub);
  TServiceApp app;
  Fill(app, int(state.range(0)), true);
  TSettingsCopy copy = app.CopyForSave();
  copy.FileName = TempFile();
  for (auto _ : state) benchmark::DoNotOptimize(app.WriteCopy(copy, false));
}

// state.range(1) 1: every site is a page of the request's host.
void BM_RecordVisit(benchmark::State& state) {
  InstallHub(&hub);
  TServiceApp app;
  const bool oneHost = state.range(1) != 0;
  Fill(app, int(state.range(0)), false, oneHost);
  for (int k = 0; k < 101; ++k) {
    app.ExArgs.Visited.Host = Name("h%d.example", k);
    app.ExArgs.Visited.Resource.assign(1, '/');
    app.RecordVisit();
  }
  int k = 0;
  for (auto _ : state) {
    // A new address each time (re-uses the oldest node) that no site names: the longest road.
    if (oneHost) {
      app.ExArgs.Visited.Host = "pages.example.org";
      app.ExArgs.Visited.Resource = Name("/page|%d/x", k++);
    } else {
      app.ExArgs.Visited.Host = Name("n%d.example", k++);
      app.ExArgs.Visited.Resource = "/x";
    }
    app.RecordVisit();
  }
}

BENCHMARK(BM_SaveSettings)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSettings)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveCopy)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveCopyWrite)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordVisit)
    ->ArgsProduct({{100, 1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(TempFile().c_str());
  return 0;
}
