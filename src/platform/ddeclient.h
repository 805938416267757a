// The client side of a DDE conversation with another program (a service, a topic, text items
// asked for). No program on this platform serves DDE: every link fails and every reply is empty,
// so callers take their own way for a conversation that cannot be had.
#pragma once

#include <string>

namespace platform {

class TDdeClientConv {
 public:
  // Links to the service's topic; false when no server answers (always, here).
  bool SetLink(const std::string& Service, const std::string& Topic);
  // The text reply to a request for Item over the current link; empty without a link.
  std::string RequestData(const std::string& Item);
  void CloseLink();
};

}  // namespace platform
