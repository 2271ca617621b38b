// The loopback servers' name guard: which Host and Origin values pass, for a
// server that takes any loopback port and for one bound to a port with a
// public name beside it.
#include "platform/loopback_names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessarin::platform {
namespace {

// Each row pairs one Host and one Origin with two expected verdicts, one per rule set, so a row
// shows where the two kinds of server differ.
TEST(LoopbackNames, HostAndOriginAreCheckedAgainstTheServersRules) {
  const LoopbackNameRules any_port{};
  // The public name carries its own port: a host of desk.tail.ts.net passes bare or with :443,
  // while :8443 is foreign.
  const LoopbackNameRules bound{7730, PublicName{"https", "desk.tail.ts.net", 443}};
  struct Case {
    std::optional<std::string> host, origin;
    NameVerdict any_port, bound;
  };
  using V = NameVerdict;
  const std::vector<Case> cases = {
      {"127.0.0.1", std::nullopt, V::Allowed, V::ForeignHost},
      {"LocalHost:7730", std::nullopt, V::Allowed, V::Allowed},
      {"[::1]:7730", std::nullopt, V::Allowed, V::Allowed},
      {"localhost:7731", std::nullopt, V::Allowed, V::ForeignHost},
      {"localhost:99999", std::nullopt, V::Allowed, V::UnreadableHost},
      {"localhost:x", std::nullopt, V::UnreadableHost, V::UnreadableHost},
      {"localhost:", std::nullopt, V::UnreadableHost, V::UnreadableHost},
      {"[::1", std::nullopt, V::UnreadableHost, V::UnreadableHost},
      {"[::1]x", std::nullopt, V::UnreadableHost, V::UnreadableHost},
      {"local host", std::nullopt, V::UnreadableHost, V::UnreadableHost},
      {std::nullopt, std::nullopt, V::UnreadableHost, V::UnreadableHost},
      {"127.0.0.2:7730", std::nullopt, V::ForeignHost, V::ForeignHost},
      {"Desk.Tail.ts.net", std::nullopt, V::ForeignHost, V::Allowed},
      {"desk.tail.ts.net:443", std::nullopt, V::ForeignHost, V::Allowed},
      {"desk.tail.ts.net:8443", std::nullopt, V::ForeignHost, V::ForeignHost},
      {"localhost:7730", "http://127.0.0.1:7730", V::Allowed, V::Allowed},
      {"localhost:7730", "HTTP://LOCALHOST:5173", V::Allowed, V::ForeignOrigin},
      {"localhost:7730", "http://localhost", V::Allowed, V::ForeignOrigin},
      {"localhost:7730", "https://localhost:7730", V::ForeignOrigin, V::ForeignOrigin},
      {"localhost:7730", "http://localhost:7730/", V::ForeignOrigin, V::ForeignOrigin},
      {"localhost:7730", "https://desk.tail.ts.net", V::ForeignOrigin, V::Allowed},
      {"localhost:7730", "http://evil.example", V::ForeignOrigin, V::ForeignOrigin},
      {"localhost:7730", "null", V::ForeignOrigin, V::ForeignOrigin},
      // The origin is looked at only once the host passed.
      {"evil.example", "null", V::ForeignHost, V::ForeignHost},
  };
  for (const Case& c : cases) {
    const auto text = [](const std::optional<std::string>& s) { return s ? *s : std::string("(none)"); };
    // The views point into the row's own strings, which outlive both calls. A missing header stays
    // nullopt rather than becoming empty text.
    const std::optional<std::string_view> host = c.host ? std::optional<std::string_view>(*c.host) : std::nullopt;
    const std::optional<std::string_view> origin = c.origin ? std::optional<std::string_view>(*c.origin) : std::nullopt;
    EXPECT_EQ(check_loopback_names(host, origin, any_port), c.any_port) << text(c.host) << " " << text(c.origin);
    EXPECT_EQ(check_loopback_names(host, origin, bound), c.bound) << text(c.host) << " " << text(c.origin);
  }
}

TEST(LoopbackNames, AnAuthorityKeepsItsNameInLowerCaseAndItsPortDigits) {
  const std::optional<Authority> v6 = parse_authority("[::1]:80");
  ASSERT_TRUE(v6);
  // The brackets stay part of the name, so the colons inside an IPv6 address are not taken for the
  // one before the port.
  EXPECT_EQ(v6->name, "[::1]");
  EXPECT_EQ(v6->port, "80");
  const std::optional<Authority> named = parse_authority("LocalHost");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name, "localhost");
  // A missing port stays absent; no default is filled in here.
  EXPECT_FALSE(named->port);
  EXPECT_FALSE(parse_authority(":80"));
  // Leading zeros are accepted, so five digits can still mean 80. 65536 is one past the largest
  // 16-bit port.
  EXPECT_EQ(port_number("00080"), 80);
  EXPECT_FALSE(port_number("65536"));
  EXPECT_FALSE(port_number("123456"));
}

}  // namespace
}  // namespace vessarin::platform
