#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/readiness.hpp"

namespace vessarin::jobs {
namespace {

const std::string kHint =
    " For a desktop app, put its literal executable path in command, set run_in_background:true, and omit "
    "readiness_url.";

HostResolver fixed(std::vector<std::string> addresses) {
  return [addresses](const std::string&, int) -> Result<std::vector<std::string>> { return addresses; };
}

TEST(ReadinessUrl, RefusalsInOrder) {
  struct Case {
    std::string url;
    std::string starts_with;
  };
  const std::vector<Case> cases = {
      {"/opt/My App/app", "Bash: readiness_url must be a loopback http(s) URL for a dev server: "},
      {"ftp://127.0.0.1/", "Bash: readiness_url must use a loopback http or https URL." + kHint},
      {"http://user:secret@127.0.0.1:3000/", "Bash: readiness_url cannot contain credentials or a fragment."},
      {"http://user@127.0.0.1:3000/", "Bash: readiness_url cannot contain credentials or a fragment."},
      {"http://@127.0.0.1:3000/", "Bash: readiness_url cannot contain credentials or a fragment."},
      {"http://127.0.0.1:3000/#top", "Bash: readiness_url cannot contain credentials or a fragment."},
  };
  for (const auto& c : cases) {
    auto r = check_readiness_url(c.url, fixed({"127.0.0.1"}));
    ASSERT_FALSE(r) << c.url;
    EXPECT_TRUE(r.error().message.starts_with(c.starts_with)) << c.url << " -> " << r.error().message;
  }
  auto not_url = check_readiness_url("/opt/My App/app", fixed({"127.0.0.1"}));
  EXPECT_TRUE(not_url.error().message.ends_with("." + kHint)) << not_url.error().message;
}

TEST(ReadinessUrl, EveryResolvedAddressMustBeLoopback) {
  for (const auto& addresses : std::vector<std::vector<std::string>>{
           {"0.0.0.0"}, {"127.0.0.1", "0.0.0.0"}, {"::"}, {"::ffff:127.0.0.1"}, {"::1", "::2"}}) {
    auto r = check_readiness_url("http://devbox.test:8080/", fixed(addresses));
    ASSERT_FALSE(r) << addresses.size();
    EXPECT_EQ(r.error().message, "Bash: readiness_url must resolve only to loopback addresses.");
  }
}

TEST(ReadinessUrl, LiteralNonLoopbackAddressIsRefused) {
  auto r = check_readiness_url("http://0.0.0.0:8080/");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Bash: readiness_url must resolve only to loopback addresses.");
}

TEST(ReadinessUrl, ResolverFailureIsReported) {
  HostResolver failing = [](const std::string&, int) -> Result<std::vector<std::string>> {
    return Error(ErrorKind::NotFound, "Name or service not known");
  };
  auto r = check_readiness_url("http://nowhere.invalid:3000/", failing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Bash: couldn't resolve readiness_url host: Name or service not known");
}

TEST(ReadinessUrl, AcceptedUrlIsNormalisedWithItsCheckedAddresses) {
  auto r = check_readiness_url("http://LocalHost:3000", fixed({"127.0.0.1", "::1"}));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->url, "http://localhost:3000/");
  EXPECT_EQ(r->host, "localhost");
  EXPECT_EQ(r->port, 3000);
  EXPECT_EQ(r->addresses, (std::vector<std::string>{"127.0.0.1", "::1"}));

  auto https = check_readiness_url("https://127.0.0.2/health?x=1", fixed({"127.0.0.2"}));
  ASSERT_TRUE(https);
  EXPECT_EQ(https->port, 443);
  EXPECT_EQ(https->url, "https://127.0.0.2/health?x=1");

  auto v6 = check_readiness_url("http://[::1]:8000/");
  ASSERT_TRUE(v6) << v6.error().message;
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->addresses, (std::vector<std::string>{"::1"}));
}

TEST(ReadinessUrl, LocalhostResolvesToLoopbackOnly) {
  auto r = check_readiness_url("http://localhost:3000/");
  ASSERT_TRUE(r) << r.error().message;
  for (const auto& a : r->addresses) EXPECT_TRUE(is_loopback_address(a)) << a;
}

TEST(LoopbackAddress, Table) {
  EXPECT_TRUE(is_loopback_address("127.0.0.1"));
  EXPECT_TRUE(is_loopback_address("127.255.0.9"));
  EXPECT_TRUE(is_loopback_address("::1"));
  EXPECT_FALSE(is_loopback_address("0.0.0.0"));
  EXPECT_FALSE(is_loopback_address("128.0.0.1"));
  EXPECT_FALSE(is_loopback_address("::"));
  EXPECT_FALSE(is_loopback_address("::ffff:127.0.0.1"));
  EXPECT_FALSE(is_loopback_address("localhost"));
}

}  // namespace
}  // namespace vessarin::jobs
