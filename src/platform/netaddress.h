// The text of a network address as a capture library's address list holds it.
#pragma once

#include <optional>
#include <string>

struct sockaddr;

namespace platform {

// An IPv6 socket address in its standard text form ("2001:db8::1"); nothing for an address of
// another family.
std::optional<std::string> Inet6Text(const sockaddr* Address);

}  // namespace platform
