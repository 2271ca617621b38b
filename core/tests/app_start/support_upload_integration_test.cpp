// The support upload against a real HTTPS service on loopback (the stand-in
// of support/support_service.hpp): the exact body with and without a
// screenshot, the answers outside 2xx, a redirect that is not followed, a
// silent service under a short limit, a refused connection, an attachment
// gone before sending, a large screenshot, and the answer on the channel.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "app_start/support_upload.hpp"
#include "support/files.hpp"
#include "support/support_service.hpp"
#include "support/temp_dir.hpp"
#include "util/encoding.hpp"

namespace vessarin::app_start {
namespace {

namespace vt = ::vessarin::testing;

class SupportUpload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new vt::SupportService(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    REQUIRE_PEER("python3");
    REQUIRE_PEER("openssl");
    ASSERT_TRUE(service_->started()) << "the support service did not start";
    service_->set_mode("ok");
  }
  static SupportUploadTarget target(std::int64_t limit_ms = 20000) {
    return SupportUploadTarget{service_->host(), limit_ms, service_->ca_file()};
  }
  static SupportUploadJob job(std::optional<stdfs::path> attachment = std::nullopt) {
    const SupportForm form{"Crash", "It crashed", "", "   ", "me@example.com"};
    return make_support_upload_job(form, support_report_text(form, std::nullopt), std::move(attachment), true);
  }
  // The keys of a received body in their order (as object_pairs_hook=list
  // would see them).
  static std::vector<std::string> keys(const std::string& body) {
    std::vector<std::string> out;
    const auto parsed = nlohmann::ordered_json::parse(body);
    for (const auto& [key, _] : parsed.items()) out.push_back(key);
    return out;
  }
  static inline vt::SupportService* service_ = nullptr;
};

TEST_F(SupportUpload, AReportWithoutAScreenshotCarriesSevenKeys) {
  const int before = service_->received();
  const SupportUploadResult result = perform_support_upload(job(), target());
  ASSERT_TRUE(result.ok()) << *result.error;
  ASSERT_EQ(service_->received(), before + 1);
  const std::string body = service_->body(before + 1);
  EXPECT_EQ(keys(body), (std::vector<std::string>{"summary", "description", "steps", "expected", "reply_to",
                                                  "include_diagnostics", "report"}));
  EXPECT_EQ(body, support_request_body(job(), std::nullopt));
  EXPECT_EQ(service_->content_type(before + 1), "application/json");
}

TEST_F(SupportUpload, AScreenshotGoesLastAsPaddedBase64OfTheFile) {
  vt::TempDir dir("support-shot");
  const stdfs::path shot = dir.path() / "shot.png";
  // Five bytes: the encoding needs padding.
  vt::write_text(shot, std::string("\x89PNG\x01", 5));
  const int before = service_->received();
  ASSERT_TRUE(perform_support_upload(job(shot), target()).ok());
  const std::string body = service_->body(before + 1);
  const auto k = keys(body);
  ASSERT_EQ(k.size(), 8u);
  EXPECT_EQ(k.back(), "screenshot_base64");
  const std::string encoded = nlohmann::json::parse(body)["screenshot_base64"];
  EXPECT_EQ(encoded, "iVBORwE=");
  EXPECT_EQ(encoding::base64_decode(encoded), vt::read_text(shot));
}

TEST_F(SupportUpload, ALargeScreenshotArrivesWhole) {
  vt::TempDir dir("support-big");
  const stdfs::path shot = dir.path() / "big.png";
  std::string bytes(20 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  vt::write_text(shot, bytes);
  const int before = service_->received();
  ASSERT_TRUE(perform_support_upload(job(shot), target()).ok());
  const std::string encoded = nlohmann::json::parse(service_->body(before + 1))["screenshot_base64"];
  EXPECT_EQ(encoding::base64_decode(encoded), bytes);
}

TEST_F(SupportUpload, AnswersOutside2xxAreWordedWithTheirReason) {
  const struct {
    const char* mode;
    const char* text;
  } cases[] = {
      {"status 500  maintenance ", "The support service returned HTTP 500 Internal Server Error: maintenance"},
      {"status 404 ", "The support service returned HTTP 404 Not Found."},
      {"redirect", "The support service returned HTTP 302 Found."},
  };
  for (const auto& c : cases) {
    service_->set_mode(c.mode);
    const int before = service_->received();
    const SupportUploadResult result = perform_support_upload(job(), target());
    ASSERT_FALSE(result.ok()) << c.mode;
    EXPECT_EQ(*result.error, c.text);
    EXPECT_EQ(service_->received(), before + 1) << "a redirect is not followed";
  }
}

TEST_F(SupportUpload, ASilentServiceEndsAtTheLimit) {
  service_->set_mode("silent");
  const SupportUploadResult result = perform_support_upload(job(), target(300));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->rfind("Could not reach the support service: ", 0), 0u) << *result.error;
}

TEST_F(SupportUpload, ARefusedConnectionCannotReachTheService) {
  // A port that was free a moment ago and has no listener now.
  const SupportUploadTarget closed{"127.0.0.1:1", 20000, service_->ca_file()};
  const SupportUploadResult result = perform_support_upload(job(), closed);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->rfind("Could not reach the support service: ", 0), 0u) << *result.error;
}

TEST_F(SupportUpload, AMissingAttachmentMakesNoRequest) {
  vt::TempDir dir("support-gone");
  const int before = service_->received();
  const SupportUploadResult result = perform_support_upload(job(dir.path() / "deleted.png"), target());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->rfind("Could not read the attached screenshot: ", 0), 0u) << *result.error;
  EXPECT_NE(result.error->find("No such file or directory"), std::string::npos) << *result.error;
  EXPECT_EQ(service_->received(), before);
}

TEST_F(SupportUpload, AnHttpHostIsRefusedBeforeAnyRequest) {
  const int before = service_->received();
  const SupportUploadTarget plain{"http://" + service_->host(), 20000, service_->ca_file()};
  const SupportUploadResult result = perform_support_upload(job(), plain);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(*result.error, "Could not prepare the support request: the account host must be an https address");
  EXPECT_EQ(service_->received(), before);
}

TEST_F(SupportUpload, TheJobAnswersOnceOnItsChannelAndThenCloses) {
  SupportResultChannel channel = make_channel<SupportUploadResult>();
  SupportUploadJob j = job();
  j.sender = std::make_shared<SupportResultSender>(channel);
  run_support_upload(std::move(j), target());
  const auto answer = channel->try_recv();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok());
  EXPECT_TRUE(channel->is_closed());
  EXPECT_FALSE(channel->try_recv());

  // A job dropped without answering closes its channel empty.
  SupportResultChannel silent = make_channel<SupportUploadResult>();
  { SupportResultSender gone(silent); }
  EXPECT_TRUE(silent->is_closed());
  EXPECT_FALSE(silent->try_recv());
}

}  // namespace
}  // namespace vessarin::app_start
