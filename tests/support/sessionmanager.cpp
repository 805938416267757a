/*
 * Runs a one-client X session manager on the calling thread, on libSM and libICE. The constructor
 * turns off the network transports, listens, and keeps the "local/" entry of the network id list
 * as the address. Every libSM callback gets the shared State, and the callbacks record
 * registration and save results in it. Serve polls the listeners and the client connection;
 * WaitForClient and SaveYourself call it in 20 ms slices until their flag is set or the bound
 * passes. CloseConnection, Serve's I/O-error path and the destructor each close the connection and
 * clear sms and conn, so no later call touches a closed handle.
 */
#include "support/sessionmanager.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// libICE's transport layer: no listener beyond the local socket (never a TCP port).
extern "C" int _IceTransNoListen(const char* protocol);

namespace testsupport {

// The state shared by the public methods and the libSM callbacks, reached through the callbacks'
// data pointer.
struct TSessionManager::State {
  // True only when a local-transport address was found.
  bool started = false;
  std::string address;
  int listenCount = 0;
  // Array of listenCount listen objects from libICE, freed in the destructor.
  IceListenObj* listeners = nullptr;
  IceConn conn = nullptr;
  SmsConn sms = nullptr;
  // Set by RegisterClient and never cleared.
  bool registered = false;
  // Cleared by SaveYourself before each request and set by SaveYourselfDone.
  bool saveDone = false;
  bool saveSuccess = false;
};

namespace {

// Host-based authentication that admits every host, passed to SmsInitialize and to each listener.
Bool AcceptLocalHost(char*) { return True; }

// Ignores any previous client id and registers the client under a freshly generated one;
// registered stays false when no id could be made or the reply failed.
Status RegisterClient(SmsConn c, SmPointer data, char* previousId) {
  auto* s = static_cast<TSessionManager::State*>(data);
  std::free(previousId);
  char* id = SmsGenerateClientID(c);
  const Status ok = id ? SmsRegisterClientReply(c, id) : 0;
  std::free(id);
  s->registered = ok != 0;
  return ok;
}
// Interaction is granted at once.
void InteractRequest(SmsConn c, SmPointer, int) { SmsInteract(c); }
void InteractDone(SmsConn, SmPointer, Bool) {}
// Save requests started by the client are ignored.
void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void SaveYourselfPhase2Request(SmsConn c, SmPointer) { SmsSaveYourselfPhase2(c); }
void SaveYourselfDone(SmsConn, SmPointer data, Bool success) {
  auto* s = static_cast<TSessionManager::State*>(data);
  s->saveDone = true;
  s->saveSuccess = success;
}
// Frees the reasons, tears down the SM and ICE connections without shutdown negotiation, then
// clears both handles.
void CloseConnection(SmsConn c, SmPointer data, int count, char** reasons) {
  auto* s = static_cast<TSessionManager::State*>(data);
  SmFreeReasons(count, reasons);
  IceConn ice = SmsGetIceConnection(c);
  SmsCleanUp(c);
  IceSetShutdownNegotiation(ice, False);
  IceCloseConnection(ice);
  s->sms = nullptr;
  s->conn = nullptr;
}
// Frees the properties handed over and keeps none.
void SetProperties(SmsConn, SmPointer, int count, SmProp** props) {
  for (int i = 0; i < count; ++i) SmFreeProperty(props[i]);
  std::free(props);
}
void DeleteProperties(SmsConn, SmPointer, int count, char** names) {
  for (int i = 0; i < count; ++i) std::free(names[i]);
  std::free(names);
}
// Always answers with an empty property list.
void GetProperties(SmsConn c, SmPointer) { SmsReturnProperties(c, 0, nullptr); }

// Called for each new client: the latest one replaces sms. All other callback slots are zeroed,
// and the mask names exactly the ten set here.
Status NewClient(SmsConn c, SmPointer data, unsigned long* mask, SmsCallbacks* cb, char**) {
  auto* s = static_cast<TSessionManager::State*>(data);
  s->sms = c;
  std::memset(cb, 0, sizeof *cb);
  cb->register_client = {RegisterClient, data};
  cb->interact_request = {InteractRequest, data};
  cb->interact_done = {InteractDone, data};
  cb->save_yourself_request = {SaveYourselfRequest, data};
  cb->save_yourself_phase2_request = {SaveYourselfPhase2Request, data};
  cb->save_yourself_done = {SaveYourselfDone, data};
  cb->close_connection = {CloseConnection, data};
  cb->set_properties = {SetProperties, data};
  cb->delete_properties = {DeleteProperties, data};
  cb->get_properties = {GetProperties, data};
  *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
          SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
          SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
          SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
  return 1;
}

}  // namespace

TSessionManager::TSessionManager() : s_(std::make_unique<State>()) {
  char error[256] = {};
  // Must run before IceListenForConnections, so that only the local socket is opened.
  _IceTransNoListen("tcp");
  _IceTransNoListen("inet");
  _IceTransNoListen("inet6");
  // On any failure the constructor returns early and started stays false.
  if (!SmsInitialize("vwt-test", "1.0", NewClient, s_.get(), AcceptLocalHost, sizeof error, error))
    return;
  if (!IceListenForConnections(&s_->listenCount, &s_->listeners, sizeof error, error)) return;
  for (int i = 0; i < s_->listenCount; ++i) IceSetHostBasedAuthProc(s_->listeners[i], AcceptLocalHost);
  char* ids = IceComposeNetworkIdList(s_->listenCount, s_->listeners);
  if (!ids) return;
  // Only the local transport's entry.
  std::string all = ids;
  std::free(ids);
  size_t start = 0;
  // Splits the comma-separated list. The last entry starting with "local/" is kept; an empty list
  // yields no entry and leaves the address empty.
  while (start <= all.size()) {
    const size_t end = all.find(',', start);
    const std::string one = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (one.rfind("local/", 0) == 0) s_->address = one;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  s_->started = !s_->address.empty();
}

TSessionManager::~TSessionManager() {
  // The SM connection is cleaned up before its ICE connection is closed.
  if (s_->sms) SmsCleanUp(s_->sms);
  if (s_->conn) {
    IceSetShutdownNegotiation(s_->conn, False);
    IceCloseConnection(s_->conn);
  }
  if (s_->listeners) IceFreeListenObjs(s_->listenCount, s_->listeners);
}

bool TSessionManager::Started() const { return s_->started; }
const std::string& TSessionManager::Address() const { return s_->address; }

void TSessionManager::Serve(std::chrono::milliseconds slice) {
  std::vector<pollfd> fds;
  for (int i = 0; i < s_->listenCount; ++i)
    fds.push_back({IceGetListenConnectionNumber(s_->listeners[i]), POLLIN, 0});
  if (s_->conn) fds.push_back({IceConnectionNumber(s_->conn), POLLIN, 0});
  // Timeout or poll error: nothing to do in this slice.
  if (poll(fds.data(), fds.size(), static_cast<int>(slice.count())) <= 0) return;
  for (int i = 0; i < s_->listenCount; ++i) {
    if (!(fds[static_cast<size_t>(i)].revents & POLLIN)) continue;
    IceAcceptStatus status;
    IceConn c = IceAcceptConnection(s_->listeners[i], &status);
    if (!c) continue;
    // Finish the connection's set-up before anything else.
    IceConnectStatus cs;
    // Pumps set-up messages until the connection is accepted, rejected or fails. An accepted one
    // replaces conn.
    while ((cs = IceConnectionStatus(c)) == IceConnectPending) {
      if (IceProcessMessages(c, nullptr, nullptr) == IceProcessMessagesIOError) break;
    }
    if (cs == IceConnectAccepted) {
      s_->conn = c;
    } else {
      IceCloseConnection(c);
    }
  }
  // The fd check skips a connection accepted in this same call, since the last polled descriptor
  // is then a listener's.
  if (s_->conn && (fds.back().revents & (POLLIN | POLLHUP)) &&
      fds.back().fd == IceConnectionNumber(s_->conn)) {
    if (IceProcessMessages(s_->conn, nullptr, nullptr) == IceProcessMessagesIOError) {
      if (s_->sms) SmsCleanUp(s_->sms);
      s_->sms = nullptr;
      IceSetShutdownNegotiation(s_->conn, False);
      IceCloseConnection(s_->conn);
      s_->conn = nullptr;
    }
  }
}

bool TSessionManager::WaitForClient(std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!s_->registered && std::chrono::steady_clock::now() < until)
    Serve(std::chrono::milliseconds(20));
  return s_->registered;
}

bool TSessionManager::SaveYourself(bool shutdown, std::chrono::milliseconds bound) {
  if (!s_->sms) return false;
  // Cleared so that a Done from an earlier save is not counted.
  s_->saveDone = false;
  SmsSaveYourself(s_->sms, SmSaveBoth, shutdown ? True : False, SmInteractStyleNone, False);
  // libICE buffers outgoing messages; the flush sends the request now.
  IceFlush(s_->conn);
  const auto until = std::chrono::steady_clock::now() + bound;
  // Also stops when the client's connection closes while waiting.
  while (!s_->saveDone && s_->sms && std::chrono::steady_clock::now() < until)
    Serve(std::chrono::milliseconds(20));
  if (s_->saveDone && s_->sms) {
    SmsSaveComplete(s_->sms);
    IceFlush(s_->conn);
  }
  return s_->saveDone && s_->saveSuccess;
}

// True once the Die message is flushed, not when the client has exited.
bool TSessionManager::Die() {
  if (!s_->sms) return false;
  SmsDie(s_->sms);
  IceFlush(s_->conn);
  return true;
}

}  // namespace testsupport
