// The support report's pure parts: the report text, the request body's keys
// and their order, the answer texts, the account host's https origin and the
// diagnostics text.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_start/support_upload.hpp"
#include "app_start/vendor_service.hpp"
#include "support/scoped_env.hpp"

namespace vessarin::app_start {
namespace {

TEST(SupportReportText, BlankFieldsSayNotProvided) {
  const struct {
    SupportForm form;
    std::optional<std::string> diagnostics;
    std::string expected;
  } cases[] = {
      {{"Crash on save", "", "  ", "\t", ""},
       std::nullopt,
       "## Summary\nCrash on save\n\n## Details\nNot provided\n\n## Desired outcome\nNot provided\n\n"
       "## Steps to reproduce (if applicable)\nNot provided\n\n## Reply-to email\nNot provided\n"},
      {{"  a  ", "b\n", "c", "1. x", "me@example.com"},
       std::string("Vessarin 0.2.10\nbuild: abc (2026-01-01)"),
       "## Summary\na\n\n## Details\nb\n\n## Desired outcome\nc\n\n## Steps to reproduce (if applicable)\n1. x\n\n"
       "## Reply-to email\nme@example.com\n\nDiagnostics:\nVessarin 0.2.10\nbuild: abc (2026-01-01)"},
  };
  for (const auto& c : cases) EXPECT_EQ(support_report_text(c.form, c.diagnostics), c.expected);
}

TEST(SupportRequestBody, KeysComeInOrderWithTheScreenshotLast) {
  const SupportForm form{" s ", "d", "e", "   ", "r"};
  SupportUploadJob job = make_support_upload_job(form, support_report_text(form, std::nullopt), std::nullopt, false);
  const auto keys_of = [](const std::string& body) {
    std::vector<std::string> keys;
    const auto parsed = nlohmann::ordered_json::parse(body);
    for (const auto& [key, _] : parsed.items()) keys.push_back(key);
    return keys;
  };
  const std::vector<std::string> seven{"summary", "description", "steps",  "expected",
                                       "reply_to", "include_diagnostics", "report"};
  const std::string plain = support_request_body(job, std::nullopt);
  EXPECT_EQ(keys_of(plain), seven);
  const auto parsed = nlohmann::json::parse(plain);
  EXPECT_EQ(parsed["summary"], "s");
  EXPECT_EQ(parsed["steps"], "");  // sent trimmed, while the report says "Not provided"
  EXPECT_NE(parsed["report"].get<std::string>().find("## Steps to reproduce (if applicable)\nNot provided"),
            std::string::npos);
  EXPECT_EQ(parsed["include_diagnostics"], false);

  std::vector<std::string> eight = seven;
  eight.push_back("screenshot_base64");
  EXPECT_EQ(keys_of(support_request_body(job, std::string("QUJD"))), eight);
}

TEST(SupportRequestBody, InvalidUtf8IsSentLossy) {
  SupportForm form{"bad \xff byte", "d", "", "", ""};
  SupportUploadJob job = make_support_upload_job(form, "r", std::nullopt, true);
  const auto parsed = nlohmann::json::parse(support_request_body(job, std::nullopt));
  EXPECT_EQ(parsed["summary"], "bad \xef\xbf\xbd byte");
}

TEST(SupportRequestBody, AMegabyteSummaryGoesWhole) {
  const std::string big(1024 * 1024, 'x');
  SupportForm form{big, "d", "", "", ""};
  SupportUploadJob job = make_support_upload_job(form, support_report_text(form, std::nullopt), std::nullopt, true);
  const auto parsed = nlohmann::json::parse(support_request_body(job, std::nullopt));
  EXPECT_EQ(parsed["summary"].get<std::string>().size(), big.size());
  EXPECT_NE(parsed["report"].get<std::string>().find(big), std::string::npos);
}

TEST(SupportStatusText, NamesTheStatusAndTheTrimmedBody) {
  const struct {
    long status;
    std::string body;
    std::string expected;
  } cases[] = {
      {500, " maintenance ", "The support service returned HTTP 500 Internal Server Error: maintenance"},
      {404, "", "The support service returned HTTP 404 Not Found."},
      {404, " \n ", "The support service returned HTTP 404 Not Found."},
      {302, "", "The support service returned HTTP 302 Found."},
      {599, "x", "The support service returned HTTP 599 <unknown status code>: x"},
  };
  for (const auto& c : cases) EXPECT_EQ(support_status_text(c.status, c.body), c.expected) << c.status;
}

TEST(AccountOrigin, OnlyHttpsOriginsAreTaken) {
  const struct {
    const char* host;
    const char* url;  // null: refused
  } cases[] = {
      {"account.example.com", "https://account.example.com/support/report"},
      {"127.0.0.1:8443", "https://127.0.0.1:8443/support/report"},
      {"https://account.example.com/", "https://account.example.com/support/report"},
      {"HTTPS://a.example:9", "https://a.example:9/support/report"},
      {"http://account.example.com", nullptr},
      {"ftp://account.example.com", nullptr},
      {"https://account.example.com/other", nullptr},
      {"https://user@account.example.com", nullptr},
      {"", nullptr},
      {"https://", nullptr},
  };
  for (const auto& c : cases) {
    auto url = support_report_url(c.host);
    if (c.url) {
      ASSERT_TRUE(url.ok()) << c.host << ": " << url.error().message;
      EXPECT_EQ(url.value(), c.url);
    } else {
      ASSERT_FALSE(url.ok()) << c.host;
      EXPECT_EQ(url.error().message, "the account host must be an https address");
    }
  }
}

TEST(AccountHost, TheEnvironmentReplacesTheConfiguredHost) {
  {
    testing::ScopedEnv env("VESSARIN_ACCOUNT_HOST", "127.0.0.1:4443");
    EXPECT_EQ(account_host(), "127.0.0.1:4443");
  }
  {
    testing::ScopedEnv env("VESSARIN_ACCOUNT_HOST", "  ");
    EXPECT_EQ(account_host(), configured_account_host());
  }
  EXPECT_TRUE(support_report_url(configured_account_host()).ok());
  EXPECT_FALSE(support_address().empty());
  EXPECT_EQ(vendor_website().substr(0, 8), "https://");
}

TEST(DiagnosticsText, FiveLinesWithoutATrailingLineFeed) {
  DiagnosticsFacts facts{"Vessarin", "0.2.10", "7470fdd", "2026-09-14", "linux x86_64", std::string("git version 2.39.5"),
                         std::string("/home/o/.config/vessarin/settings.json")};
  EXPECT_EQ(diagnostics_text(facts),
            "Vessarin 0.2.10\nbuild: 7470fdd (2026-09-14)\nos: linux x86_64\ngit: git version 2.39.5\n"
            "config: /home/o/.config/vessarin/settings.json");
  facts.git.reset();
  facts.config_path = std::string("/bad\xff");
  EXPECT_EQ(diagnostics_text(facts),
            "Vessarin 0.2.10\nbuild: 7470fdd (2026-09-14)\nos: linux x86_64\ngit: NOT INSTALLED (or not on PATH)\n"
            "config: ");
  EXPECT_FALSE(build_commit().empty());
  EXPECT_EQ(build_date().size(), 10u);
#if defined(__x86_64__)
  EXPECT_EQ(build_os(), "linux x86_64");
#endif
}

}  // namespace
}  // namespace vessarin::app_start
