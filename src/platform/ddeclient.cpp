/*
 * Stub bodies: no link is ever made, every request returns empty text, and closing does nothing.
 */
#include "platform/ddeclient.h"

namespace platform {

bool TDdeClientConv::SetLink(const std::string&, const std::string&) { return false; }

std::string TDdeClientConv::RequestData(const std::string&) { return {}; }

void TDdeClientConv::CloseLink() {}

}  // namespace platform
