// The live-capture fixture: a veth pair between two private network namespaces, an HTTP server
// in one, and the catalogue service with its capture controller running in the other. Needs
// root (CI runs as root); skipped otherwise.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "capture/uPcapDispatcherThread.h"
#include "capture/uPcapInitThread.h"
#include "catalogue/uServiceApp.h"
#include "captureTestSupport.h"
#include "support/netns.h"

using namespace std::chrono_literals;

constexpr int kHttpPort = 80;

class CaptureLive : public testing::Test {
 protected:
  // SinkPort, when not 0: the server also takes bulk streams there.
  void SetUpLive(int sinkPort) {
    if (geteuid() != 0)
      GTEST_SKIP() << "live capture needs root: it creates network namespaces and captures "
                      "on a veth adapter";
    platform::MarkUiThread();
    std::string error;
    ASSERT_TRUE(net_.Create(error)) << error;
    ASSERT_TRUE(server_.Start(net_.ServerNs, net_.ServerAddr, kHttpPort, sinkPort));
    // The controller, the collector and the dispatchers are started from this thread and
    // inherit its namespace.
    ASSERT_TRUE(net_.EnterClient());
    SetCaptureControllerFactory(NewPcapInitThread);
    service_ = std::make_unique<TServiceApp>();
    controller_ = dynamic_cast<TPcapInitThread*>(service_->CaptureController());
    ASSERT_NE(controller_, nullptr);
  }
  void SetUp() override { SetUpLive(0); }

  void TearDown() override {
    if (service_) {
      THangGuard guard(net_, 60s, "freeing the capture");
      service_.reset();
    }
    SetCaptureControllerFactory(nullptr);
    net_.LeaveClient();
    server_.Stop();
    net_.Destroy();
  }

  // Resumes the controller and waits until it monitors Adapters adapters.
  void StartCapture(int adapters = 1) {
    controller_->Resume();
    ASSERT_TRUE(ServeUntil([&] {
      return controller_->Started && controller_->MonitoredCount == adapters;
    })) << "the veth adapter was not opened";
  }

  // A copy of the controller's current record of the named adapter, taken under its lock as
  // the adapters report reads it: a walk may free the record itself at any time.
  std::optional<TPcapAdapterInfo> Record(const std::string& name) {
    std::lock_guard<std::mutex> guard(controller_->Lock);
    for (const TPcapAdapterInfo* info : controller_->AdapterInfos)
      if (info->Name == name) return *info;
    return std::nullopt;
  }
  // Where that record lives (null when there is none), to tell whether a walk kept it; not to
  // be read through.
  const TPcapAdapterInfo* RecordAddress(const std::string& name) {
    std::lock_guard<std::mutex> guard(controller_->Lock);
    for (const TPcapAdapterInfo* info : controller_->AdapterInfos)
      if (info->Name == name) return info;
    return nullptr;
  }

  TServiceSite* AddSite(const std::string& host, const std::string& resource) {
    RSite_ExThread_transfer& s = service_->ExArgs.Site;
    s.ID = 501;
    s.Stamp = 1;
    s.Host = host;
    s.Resource = resource;
    s.GroupID = 10000001;
    service_->UpdateSiteFromTransfer();
    return service_->FindSiteByHostAndResource(host, resource);
  }

  const TVisitedSite* HistoryNode(const std::string& host, const std::string& resource) {
    for (const TVisitedSite* n = service_->HistoryHead(); n && n->Active; n = n->Next)
      if (n->Host == host && n->Resource == resource) return n;
    return nullptr;
  }

  TRecordingHub hub_{LOG_LEVEL_EVENTS};
  TVethPair net_;
  THttpServer server_;
  std::unique_ptr<TServiceApp> service_;
  TPcapInitThread* controller_ = nullptr;
};
