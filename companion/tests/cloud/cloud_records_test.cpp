// The cloud account's records read strictly (unknown keys, the array form,
// missing and repeated keys, value kinds, full 64-bit counts), the state
// file's text, the error text of a refused request, and the name the desk
// signs in with.
#include "cloud/cloud_records.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "app_start/vendor_service.hpp"
#include "cloud/cloud_client.hpp"
#include "cloud/device_name.hpp"
#include "credentials/config_dirs.hpp"

namespace vessarin::cloud {
namespace {

TEST(CloudRecords, DeviceAuthorizationReadsObjectsAndArrays) {
  auto object = parse_device_authorization(
      R"({"device_code":"dc-1","user_code":"WXYZ-1234","verification_uri":"https://a.test/verify",)"
      R"("expires_in":18446744073709551615,"interval":18446744073709551615,"extra":{"x":[1,2]}})");
  ASSERT_TRUE(object) << object.error().message;
  EXPECT_EQ(object->device_code, "dc-1");
  EXPECT_EQ(object->user_code, "WXYZ-1234");
  EXPECT_EQ(object->verification_uri, "https://a.test/verify");
  EXPECT_EQ(object->expires_in, 18446744073709551615ULL);
  EXPECT_EQ(object->interval, 18446744073709551615ULL);

  auto array = parse_device_authorization(R"(["dc-2","AB","https://b.test",600,5])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(*array, (DeviceAuthorization{"dc-2", "AB", "https://b.test", 600, 5}));
}

TEST(CloudRecords, DeviceAuthorizationRefusesWhatItCannotRead) {
  const std::map<std::string, std::string> cases = {
      {R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":600})", "missing field `interval`"},
      {R"({"device_code":"d","device_code":"e","user_code":"u","verification_uri":"v","expires_in":1,"interval":1})",
       "duplicate field `device_code`"},
      {R"({"device_code":7,"user_code":"u","verification_uri":"v","expires_in":1,"interval":1})", "invalid type"},
      {R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":-1,"interval":1})", "invalid type"},
      {R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":1.5,"interval":1})", "invalid type"},
      // Past 2^64-1 a count is no longer an unsigned 64-bit number.
      {R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":18446744073709551616,"interval":1})",
       "invalid type"},
      {R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":"600","interval":1})",
       "invalid type"},
      {R"(["d","u","v",1])", "invalid length 4"},
      {R"(["d","u","v",1,2,3])", "invalid length"},
      {R"("text")", "invalid type"},
      {R"({"device_code":"d")", "line 1"},
      {"", "line 1"},
  };
  for (const auto& [body, expected] : cases) {
    auto got = parse_device_authorization(body);
    ASSERT_FALSE(got) << body;
    EXPECT_NE(got.error().message.find(expected), std::string::npos) << body << " -> " << got.error().message;
    EXPECT_NE(got.error().message.find(" at line "), std::string::npos) << got.error().message;
  }
}

TEST(CloudRecords, DevicePollFieldsMayAllBeAbsent) {
  auto empty = parse_device_poll("{}");
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(empty->status, "");
  EXPECT_EQ(empty->refresh_token, "");
  EXPECT_FALSE(empty->account);

  auto full = parse_device_poll(
      R"({"status":"ok","refresh_token":"rt","account":{"id":"a1","email":"e@x.test","name":"N","plan":"pro"}})");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->status, "ok");
  EXPECT_EQ(full->refresh_token, "rt");
  ASSERT_TRUE(full->account);
  EXPECT_EQ(*full->account, (CloudAccount{"a1", "e@x.test", "N"}));

  auto arrays = parse_device_poll(R"(["ok","rt",["a2","f@x.test","M"]])");
  ASSERT_TRUE(arrays) << arrays.error().message;
  EXPECT_EQ(*arrays->account, (CloudAccount{"a2", "f@x.test", "M"}));

  auto null_account = parse_device_poll(R"({"refresh_token":"rt","account":null})");
  ASSERT_TRUE(null_account) << null_account.error().message;
  EXPECT_FALSE(null_account->account);

  for (const std::string body : {R"({"status":null})", R"({"refresh_token":5})",
                                 R"({"account":{"id":"a","email":"e"}})", R"({"status":"a","status":"b"})",
                                 R"({"account":"a1"})"}) {
    EXPECT_FALSE(parse_device_poll(body)) << body;
  }
}

TEST(CloudRecords, SessionAndStateNeedTheirAccount) {
  auto session = parse_api_session(R"({"account":{"id":"a","email":"e","name":"n"},"expires_at":1})");
  ASSERT_TRUE(session) << session.error().message;
  EXPECT_EQ(session->account, (CloudAccount{"a", "e", "n"}));
  auto missing = parse_api_session("{}");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("missing field `account`"), std::string::npos) << missing.error().message;
  EXPECT_FALSE(parse_api_session(R"({"account":{"id":1,"email":"e","name":"n"}})"));

  const CloudState state{{"acc-9", "op@x.test", "Operator \"Nine\""}};
  const std::string text = write_cloud_state(state);
  EXPECT_EQ(text, "{\n  \"account\": {\n    \"id\": \"acc-9\",\n    \"email\": \"op@x.test\",\n"
                  "    \"name\": \"Operator \\\"Nine\\\"\"\n  }\n}");
  auto back = parse_cloud_state(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, state);
  EXPECT_FALSE(parse_cloud_state(R"({"account":null})"));
}

TEST(CloudRecords, ErrorTextOfARefusedRequest) {
  struct Case {
    long status;
    std::string body;
    std::string text;
  };
  const Case cases[] = {
      {401, R"({"message":"Session expired"})", "Session expired"},
      {403, R"({"error":"x","message":"Device revoked","code":7})", "Device revoked"},
      {503, "<html><body>Service Unavailable</body></html>", "Cloud request failed (503 Service Unavailable)."},
      {502, "", "Cloud request failed (502 Bad Gateway)."},
      {400, R"({"message":42})", "Cloud request failed (400 Bad Request)."},
      {404, R"(["message"])", "Cloud request failed (404 Not Found)."},
      {599, R"({"detail":"x"})", "Cloud request failed (599 <unknown status code>)."},
  };
  for (const auto& c : cases) EXPECT_EQ(cloud_error_message(c.status, c.body), c.text) << c.status << " " << c.body;
}

TEST(CloudClientOptions, TheOperatorsOwnReachTheConfiguredHostAndFolder) {
  const CloudClientOptions options = user_cloud_client_options(NoticeSink::standard_error());
  EXPECT_EQ(options.account_host, app_start::account_host());
  EXPECT_TRUE(options.ca_file.empty());
  EXPECT_EQ(options.config_dir, credentials::app_config_dir());
}

TEST(CloudDeviceName, HostNameThenHostnameVariableThenThisComputer) {
  struct Case {
    std::optional<std::string> host;
    std::optional<std::string> variable;
    std::string name;
  };
  const Case cases[] = {
      {"desk-1", "shell-name", "desk-1"},
      {std::nullopt, "shell-name", "shell-name"},
      {std::nullopt, std::nullopt, "this computer"},
  };
  for (const auto& c : cases) {
    DeviceNameSources sources;
    sources.host_name = [&] { return c.host; };
    sources.environment = [&](std::string_view name) -> std::optional<std::string> {
      if (name == "HOSTNAME") return c.variable;
      return std::nullopt;
    };
    EXPECT_EQ(cloud_device_name(sources), c.name);
  }
  EXPECT_FALSE(cloud_device_name().empty());
}

}  // namespace
}  // namespace vessarin::cloud
