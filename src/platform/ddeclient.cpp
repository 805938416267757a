#include "platform/ddeclient.h"

namespace platform {

bool TDdeClientConv::SetLink(const std::string&, const std::string&) {
  linked_ = false;
  return false;
}

std::string TDdeClientConv::RequestData(const std::string&) { return {}; }

void TDdeClientConv::CloseLink() { linked_ = false; }

}  // namespace platform
