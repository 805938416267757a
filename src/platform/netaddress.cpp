/*
 * Turns an IPv6 socket address into its text with inet_ntop; a null pointer, another family or a
 * failed conversion gives nothing.
 */
#include "platform/netaddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace platform {

std::optional<std::string> Inet6Text(const sockaddr* Address) {
  if (!Address || Address->sa_family != AF_INET6) return std::nullopt;
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(Address);
  // Sized for the longest IPv6 text and its closing null.
  char text[INET6_ADDRSTRLEN];
  if (!inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) return std::nullopt;
  return std::string(text);
}

}  // namespace platform
