/*
 * Parses, prints and resolves IP addresses and decides whether an address lies in a range that is
 * not to be contacted. Addresses are kept in network byte order, with IPv4 in the first four
 * bytes, and the range tests depend on that layout. Resolving does not filter: system_resolve
 * returns blocked addresses too, and is_blocked_address is a separate call for each one.
 */
#include "tools/web/address_policy.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace vessarin::tools::web {
namespace {

bool v4_in(const IpAddress& a, std::uint32_t net, int prefix) {
  const std::uint32_t v = (std::uint32_t{a.bytes[0]} << 24) | (std::uint32_t{a.bytes[1]} << 16) |
                          (std::uint32_t{a.bytes[2]} << 8) | std::uint32_t{a.bytes[3]};
  // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined.
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (v & mask) == (net & mask);
}

// Bytes left out of net count as zero, and it may hold at most 16. With {0xfe, 0x80} and prefix
// 10, febf:: matches but fec0:: differs in the tenth bit.
bool v6_in(const IpAddress& a, std::initializer_list<std::uint8_t> net, int prefix) {
  std::array<std::uint8_t, 16> n{};
  std::size_t k = 0;
  for (auto b : net) n[k++] = b;
  for (int bit = 0; bit < prefix; ++bit) {
    const int byte = bit / 8;
    const int shift = 7 - bit % 8;
    if (((a.bytes[byte] >> shift) & 1) != ((n[byte] >> shift) & 1)) return false;
  }
  return true;
}

constexpr std::uint32_t ip4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | std::uint32_t{d};
}

}  // namespace

IpAddress IpAddress::v4_of(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress ip;
  ip.bytes[0] = a;
  ip.bytes[1] = b;
  ip.bytes[2] = c;
  ip.bytes[3] = d;
  return ip;
}

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  // inet_pton needs a terminated string, which a string_view does not promise. It accepts complete
  // literals only, so "127.1" and host names give nullopt.
  const std::string s(text);
  IpAddress ip;
  in_addr a4{};
  if (inet_pton(AF_INET, s.c_str(), &a4) == 1) {
    std::memcpy(ip.bytes.data(), &a4, 4);
    return ip;
  }
  in6_addr a6{};
  if (inet_pton(AF_INET6, s.c_str(), &a6) == 1) {
    ip.v6 = true;
    std::memcpy(ip.bytes.data(), &a6, 16);
    return ip;
  }
  return std::nullopt;
}

std::string IpAddress::to_string() const {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
  return buf;
}

bool is_blocked_address(const IpAddress& a) {
  if (!a.v6) {
    static constexpr struct {
      std::uint32_t net;
      int prefix;
    } kBlocked[] = {
        {ip4(0, 0, 0, 0), 8},       {ip4(10, 0, 0, 0), 8},      {ip4(100, 64, 0, 0), 10},
        {ip4(127, 0, 0, 0), 8},     {ip4(169, 254, 0, 0), 16},  {ip4(172, 16, 0, 0), 12},
        {ip4(192, 168, 0, 0), 16},  {ip4(192, 0, 2, 0), 24},    {ip4(198, 18, 0, 0), 15},
        {ip4(198, 51, 100, 0), 24}, {ip4(203, 0, 113, 0), 24},  {ip4(224, 0, 0, 0), 4},
        {ip4(240, 0, 0, 0), 4},  // reserved, includes 255.255.255.255
    };
    for (const auto& r : kBlocked) {
      if (v4_in(a, r.net, r.prefix)) return true;
    }
    return false;
  }
  // ::/96 (unspecified, loopback, IPv4-compatible) and ::ffff:0:0/96 (IPv4-mapped).
  bool first80_zero = true;
  for (int i = 0; i < 10; ++i) first80_zero = first80_zero && a.bytes[i] == 0;
  if (first80_zero && ((a.bytes[10] == 0 && a.bytes[11] == 0) || (a.bytes[10] == 0xff && a.bytes[11] == 0xff)))
    return true;
  return v6_in(a, {0xfc}, 7) ||                                   // unique local
         v6_in(a, {0xfe, 0x80}, 10) ||                            // link-local
         v6_in(a, {0xfe, 0xc0}, 10) ||                            // site-local (deprecated)
         v6_in(a, {0xff}, 8) ||                                   // multicast
         v6_in(a, {0x00, 0x64, 0xff, 0x9b}, 96) ||                // NAT64 well-known prefix
         v6_in(a, {0x20, 0x02}, 16);                              // 6to4
}

Result<std::vector<IpAddress>> system_resolve(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Fixing the socket type keeps getaddrinfo from listing an address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
  if (rc != 0) {
    // For EAI_SYSTEM the real cause is in errno, not in the resolver's own code.
    if (rc == EAI_SYSTEM) return Error(std::strerror(errno));
    return Error(gai_strerror(rc));
  }
  std::vector<IpAddress> out;
  for (addrinfo* p = res; p != nullptr; p = p->ai_next) {
    IpAddress ip;
    if (p->ai_family == AF_INET) {
      std::memcpy(ip.bytes.data(), &reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr, 4);
    } else if (p->ai_family == AF_INET6) {
      ip.v6 = true;
      std::memcpy(ip.bytes.data(), &reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    // Duplicates are dropped while the resolver's order is kept.
    bool seen = false;
    for (const auto& o : out) seen = seen || o == ip;
    if (!seen) out.push_back(ip);
  }
  // The addresses were copied out above, so the list can be released here.
  freeaddrinfo(res);
  return out;
}

}  // namespace vessarin::tools::web
