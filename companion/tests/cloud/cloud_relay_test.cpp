// The account's device records, the revoke path of a device id, the checks a
// relay session passes before the desk dials it, and the phone link's
// home-screen name.
#include "cloud/cloud_relay.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vessarin::cloud {
namespace {

TEST(CloudDeviceRecords, DevicesAreReadStrictly) {
  auto got = parse_cloud_devices(
      R"({"devices":[{"id":"phone:1","kind":"phone","label":"Pixel","createdAt":-9223372036854775808,)"
      R"("expiresAt":9223372036854775807,"lastSeenAt":0,"extra":1},)"
      R"({"id":"desktop:1","kind":"desktop","label":"Me","createdAt":1,"expiresAt":2,"current":true,"lastSeenAt":null}]})");
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->devices.size(), 2u);
  EXPECT_EQ(got->devices[0].created_at, INT64_MIN);
  EXPECT_EQ(got->devices[0].expires_at, INT64_MAX);
  EXPECT_EQ(got->devices[0].last_seen_at, 0);
  EXPECT_FALSE(got->devices[0].current);
  EXPECT_TRUE(got->devices[1].current);
  EXPECT_EQ(got->devices[1].last_seen_at, std::nullopt);

  struct Bad {
    const char* body;
    const char* error;
  };
  const Bad bad[] = {
      {"{}", "missing field `devices`"},
      {R"({"devices":[{"id":"phone:1","kind":"phone","label":"P","createdAt":1}]})", "missing field `expiresAt`"},
      {R"({"devices":[{"id":"phone:1","kind":"phone","label":"P","createdAt":9223372036854775808,"expiresAt":1}]})",
       "invalid type"},
      {R"({"devices":[{"id":"phone:1","kind":"phone","label":"P","createdAt":1,"expiresAt":1,"current":1}]})",
       "invalid type"},
  };
  for (const Bad& b : bad) {
    auto r = parse_cloud_devices(b.body);
    ASSERT_FALSE(r) << b.body;
    EXPECT_NE(r.error().message.find(b.error), std::string::npos) << r.error().message;
  }
}

TEST(CloudDeviceRecords, ManyDevicesAndLongIds) {
  std::string body = R"({"devices":[)";
  for (int i = 0; i < 100'000; ++i) {
    if (i) body += ",";
    body += R"({"id":"phone:)" + std::to_string(i) + R"(","kind":"phone","label":"P","createdAt":1,"expiresAt":2})";
  }
  body += "]}";
  auto got = parse_cloud_devices(body);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->devices.size(), 100'000u);
  const std::string long_id = "phone:" + std::string(10 * 1024, 'a');
  EXPECT_EQ(cloud_device_revoke_path(long_id), "/v1/account/devices/" + long_id);
}

TEST(CloudDevicePaths, TheIdIsOneSegment) {
  struct Case {
    const char* id;
    const char* path;
  };
  const Case cases[] = {
      {"phone:x/y", "/v1/account/devices/phone:x%2Fy"},
      {"desktop:a?b#c", "/v1/account/devices/desktop:a%3Fb%23c"},
      {"phone:~a-b._c!$&'()*+,;=@", "/v1/account/devices/phone:~a-b._c!$&'()*+,;=@"},
      {"phone:50% é", "/v1/account/devices/phone:50%25%20%C3%A9"},
  };
  for (const Case& c : cases) EXPECT_EQ(cloud_device_revoke_path(c.id), c.path) << c.id;
  EXPECT_TRUE(valid_cloud_device_id("desktop:1"));
  EXPECT_TRUE(valid_cloud_device_id("phone:1"));
  EXPECT_FALSE(valid_cloud_device_id("laptop"));
  EXPECT_FALSE(valid_cloud_device_id("Phone:1"));
}

TEST(CloudRelaySessionChecks, OriginLifetimeAndLink) {
  struct Case {
    RelaySession session;
    bool phone_link;
    const char* error;  // empty: accepted
  };
  const std::string o = "https://relay.example";
  const Case cases[] = {
      {{o, "t", "", 300}, false, ""},
      {{o, "t", "", 1}, false, ""},
      {{o, "t", "", 0}, false, "Cloud relay returned an invalid pairing session."},
      {{o, "t", "", 301}, false, "Cloud relay returned an invalid pairing session."},
      {{o, "", "", 60}, false, "Cloud relay returned an invalid pairing session."},
      {{o, "t", o + "/p", 60}, false, "Cloud relay returned an invalid pairing session."},
      {{"http://relay.example", "t", "", 60}, false, "Cloud relay returned an invalid pairing session."},
      {{"no url at all", "t", "", 60}, false, "Cloud relay returned an invalid origin."},
      {{"", "t", "", 60}, false, "Cloud relay returned an invalid origin."},
      {{o, "", o + "/p?relay_ticket=r", 60}, true, ""},
      {{o, "t", "https://relay.example:443/p", 60}, true, ""},
      {{o, "", "https://other.example/p", 60}, true, "Cloud relay returned an invalid pairing session."},
      {{o, "", "https://relay.example:8443/p", 60}, true, "Cloud relay returned an invalid pairing session."},
      {{o, "", "http://relay.example/p", 60}, true, "Cloud relay returned an invalid pairing session."},
      {{o, "", "", 60}, true, "Cloud relay returned an invalid pairing session."},
  };
  for (const Case& c : cases) {
    auto got = check_relay_session(c.session, c.phone_link, "Office");
    if (!*c.error) {
      EXPECT_TRUE(got) << c.session.relay_origin << " " << c.session.phone_url << ": " << got.error().message;
    } else {
      ASSERT_FALSE(got) << c.session.relay_origin << " " << c.session.phone_url;
      EXPECT_EQ(got.error().message, c.error);
    }
  }
  auto link = check_relay_session({o, "", o + "/p?relay_ticket=r", 60}, true, "Office");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->phone_url, o + "/p?relay_ticket=r&host=Office");
}

TEST(CloudPhoneLinks, TheHostPairFollowsTheOthers) {
  struct Case {
    const char* link;
    const char* label;
    const char* out;
  };
  const Case cases[] = {
      {"https://relay.example/p?relay_ticket=a%2Bb", "Office", "https://relay.example/p?relay_ticket=a%2Bb&host=Office"},
      {"https://relay.example/p?relay_ticket=r&host=Den", "Office", "https://relay.example/p?relay_ticket=r&host=Den"},
      {"https://relay.example/p", "My Desk", "https://relay.example/p?host=My+Desk"},
      {"https://relay.example/p?a=1#frag", "X", "https://relay.example/p?a=1&host=X#frag"},
      {"not a link", "X", "not a link"},
  };
  for (const Case& c : cases) EXPECT_EQ(add_host_param(c.link, c.label), c.out) << c.link;
  EXPECT_EQ(phone_host_label(std::string("Office"), "workstation"), "Office");
  EXPECT_EQ(phone_host_label(std::string("  "), "workstation"), "workstation");
  EXPECT_EQ(phone_host_label(std::nullopt, "workstation"), "workstation");
}

}  // namespace
}  // namespace vessarin::cloud
