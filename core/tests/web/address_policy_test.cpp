#include <gtest/gtest.h>

#include "tools/web/address_policy.hpp"
#include "tools/web/url_rules.hpp"

namespace vessarin::tools::web {
namespace {

TEST(IsBlockedAddress, Table) {
  const struct {
    const char* address;
    bool blocked;
  } cases[] = {
      {"0.1.2.3", true},       {"10.0.0.5", true},        {"100.64.0.1", true},      {"100.127.255.255", true},
      {"100.128.0.1", false},  {"127.0.0.1", true},       {"169.254.169.254", true}, {"172.16.0.1", true},
      {"172.31.255.1", true},  {"172.32.0.1", false},     {"192.168.1.1", true},     {"192.0.2.1", true},
      {"198.18.0.1", true},    {"198.19.255.255", true},  {"198.20.0.1", false},     {"198.51.100.7", true},
      {"203.0.113.9", true},   {"224.0.0.1", true},       {"239.255.255.250", true}, {"240.0.0.1", true},
      {"255.255.255.255", true}, {"8.8.8.8", false},      {"93.184.216.34", false},
      {"::", true},            {"::1", true},             {"::127.0.0.1", true},     {"::ffff:127.0.0.1", true},
      {"::ffff:8.8.8.8", true}, {"64:ff9b::a00:5", true}, {"64:ff9b:1::1", false},   {"2002:a00:5::1", true},
      {"fc00::1", true},       {"fd12:3456::1", true},    {"fe80::1", true},         {"fec0::1", true},
      {"ff02::1", true},       {"2606:4700::1111", false}, {"2001:db8::1", false},
  };
  for (const auto& c : cases) {
    const auto ip = IpAddress::parse(c.address);
    ASSERT_TRUE(ip) << c.address;
    EXPECT_EQ(is_blocked_address(*ip), c.blocked) << c.address;
  }
}

TEST(IpAddress, TextForms) {
  EXPECT_EQ(IpAddress::parse("10.0.0.5")->to_string(), "10.0.0.5");
  EXPECT_EQ(IpAddress::parse("0:0:0:0:0:ffff:7f00:1")->to_string(), "::ffff:127.0.0.1");
  EXPECT_FALSE(IpAddress::parse("[::1]"));
  EXPECT_FALSE(IpAddress::parse("example.com"));
}

// A resolver that knows a few made-up names and answers IP literals with
// themselves; it never asks the network.
FetchPolicy fake_policy() {
  FetchPolicy p;
  p.resolve = [](const std::string& host, std::uint16_t) -> Result<std::vector<IpAddress>> {
    if (auto ip = IpAddress::parse(host)) return std::vector<IpAddress>{*ip};
    if (host == "public.example") return std::vector<IpAddress>{*IpAddress::parse("93.184.216.34")};
    if (host == "lan.example") return std::vector<IpAddress>{*IpAddress::parse("192.168.1.20")};
    if (host == "mixed.example")
      return std::vector<IpAddress>{*IpAddress::parse("93.184.216.34"), *IpAddress::parse("10.0.0.5")};
    if (host == "empty.example") return std::vector<IpAddress>{};
    return Error("Name or service not known");
  };
  return p;
}

TEST(CheckFetchUrl, BadInputTable) {
  const struct {
    const char* url;
    const char* error;  // nullptr = accepted
  } cases[] = {
      {"https://public.example/docs", nullptr},
      {"https://localhost.example.com/", "WebFetch refused: could not resolve host: Name or service not known"},
      {"http://public.example/", "WebFetch refused: only HTTPS URLs are allowed"},
      {"ftp://public.example/", "WebFetch refused: only HTTPS URLs are allowed"},
      {"https://user@public.example/", "WebFetch refused: URLs with embedded credentials are not allowed"},
      {"https://:secret@public.example/", "WebFetch refused: URLs with embedded credentials are not allowed"},
      {"https://user:pw@public.example/", "WebFetch refused: URLs with embedded credentials are not allowed"},
      {"https://localhost/", "WebFetch refused: local/internal hostnames are not allowed"},
      {"https://LocalHost:8443/", "WebFetch refused: local/internal hostnames are not allowed"},
      {"https://app.localhost/", "WebFetch refused: local/internal hostnames are not allowed"},
      {"https://printer.local/", "WebFetch refused: local/internal hostnames are not allowed"},
      {"https://db.corp.INTERNAL/", "WebFetch refused: local/internal hostnames are not allowed"},
      {"https://127.0.0.1/", "WebFetch refused: host resolves to a private or reserved address (127.0.0.1)"},
      {"https://10.0.0.5/", "WebFetch refused: host resolves to a private or reserved address (10.0.0.5)"},
      {"https://[::1]/", "WebFetch refused: host resolves to a private or reserved address (::1)"},
      {"https://[::ffff:127.0.0.1]/",
       "WebFetch refused: host resolves to a private or reserved address (::ffff:127.0.0.1)"},
      {"https://100.64.1.1/", "WebFetch refused: host resolves to a private or reserved address (100.64.1.1)"},
      {"https://lan.example/", "WebFetch refused: host resolves to a private or reserved address (192.168.1.20)"},
      {"https://mixed.example/", "WebFetch refused: host resolves to a private or reserved address (10.0.0.5)"},
      {"https://empty.example/", "WebFetch refused: host did not resolve to an address"},
      {"https://HTTPS://public.example/", "WebFetch refused: could not resolve host: Name or service not known"},
  };
  const FetchPolicy policy = fake_policy();
  for (const auto& c : cases) {
    const auto r = check_fetch_url(c.url, policy);
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << c.url << ": " << (r ? "" : r.error().message);
    } else {
      ASSERT_FALSE(r) << c.url;
      EXPECT_EQ(r.error().message, c.error) << c.url;
    }
  }
}

TEST(CheckFetchUrl, AcceptedUrlCarriesTheCheckedAddressesAndPort) {
  const auto r = check_fetch_url("https://Public.Example:8443/x", fake_policy());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->host, "public.example");
  EXPECT_EQ(r->port, 8443);
  ASSERT_EQ(r->addresses.size(), 1u);
  EXPECT_EQ(r->addresses[0].to_string(), "93.184.216.34");
}

TEST(CheckFetchUrl, UnparsableUrlNamesTheReason) {
  const auto r = check_fetch_url("https://exa mple.com/", fake_policy());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("WebFetch: invalid URL: ")) << r.error().message;
}

TEST(FormQuery, DecodesInOrder) {
  const auto q = parse_form_query("uddg=https%3A%2F%2Fa.example%2Fx%3Fy%3D1&rut=abc&e=a+b&bad=%zz");
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[0].second, "https://a.example/x?y=1");
  EXPECT_EQ(q[2].second, "a b");
  EXPECT_EQ(q[3].second, "%zz");
  EXPECT_EQ(form_encode("rust async & \"io\""), "rust+async+%26+%22io%22");
}

}  // namespace
}  // namespace vessarin::tools::web
