// A support report: the text composed from the feedback form, the JSON body
// posted to the vendor's support service, and the upload job that reads the
// attached screenshot, posts the body and answers once on a channel of its
// own. The job owns copies of everything it sends and never touches the
// window; the window polls the channel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/channel.hpp"

namespace vessarin::app_start {

namespace stdfs = std::filesystem;

// The five texts of the feedback form, as typed.
struct SupportForm {
  std::string summary;
  std::string details;
  std::string desired_outcome;
  std::string steps;
  std::string reply_to;
};

// The report text: each text trimmed ("Not provided" when blank) under its
// heading, in the order summary, details, desired outcome, steps to reproduce,
// reply-to; with `diagnostics`, a line break, "Diagnostics:", a line break and
// the diagnostics text after it.
std::string support_report_text(const SupportForm& form, const std::optional<std::string>& diagnostics);

// The job's one answer: success, or an error text for the operator.
struct SupportUploadResult {
  std::optional<std::string> error;
  bool ok() const { return !error; }
};

using SupportResultChannel = ChannelPtr<SupportUploadResult>;

// The sending end the job holds: closes the channel when it goes, so a job
// that ends without answering is seen as gone (an answer sent before stays
// receivable).
class SupportResultSender {
 public:
  explicit SupportResultSender(SupportResultChannel channel) : channel_(std::move(channel)) {}
  SupportResultSender(SupportResultSender&& other) noexcept = default;
  SupportResultSender& operator=(SupportResultSender&& other) noexcept;
  SupportResultSender(const SupportResultSender&) = delete;
  SupportResultSender& operator=(const SupportResultSender&) = delete;
  ~SupportResultSender();
  // Sends the answer; dropped without error when the receiver is gone.
  void send(SupportUploadResult result);

 private:
  SupportResultChannel channel_;
};

struct SupportUploadJob {
  std::shared_ptr<SupportResultSender> sender;
  std::string summary;      // each of the five: trimmed, may be empty
  std::string description;
  std::string steps;
  std::string expected;
  std::string reply_to;
  std::string report;       // support_report_text
  std::optional<stdfs::path> attachment;
  bool include_diagnostics = true;
};

// The job for `form` (its texts trimmed), with its report text.
SupportUploadJob make_support_upload_job(const SupportForm& form, std::string report,
                                         std::optional<stdfs::path> attachment, bool include_diagnostics);

// The request body: summary, description, steps, expected, reply_to,
// include_diagnostics, report, and screenshot_base64 last when given. Text
// that is not valid UTF-8 is sent with U+FFFD in place of the bad bytes.
std::string support_request_body(const SupportUploadJob& job, const std::optional<std::string>& screenshot_base64);

// The text for an answer outside 2xx: "The support service returned HTTP
// {code} {reason}: {body}" with the trimmed body, or "… HTTP {code} {reason}."
// without one ("<unknown status code>" for a code without a reason phrase).
std::string support_status_text(long status, std::string_view body);

// Where and how the job posts.
struct SupportUploadTarget {
  std::string account_host;             // app_start::account_host()
  std::int64_t total_timeout_ms = 20000;
  std::string ca_file;                  // empty: the system store
};

// The job's work without the channel: read the attachment, build the body,
// post it, word the outcome.
SupportUploadResult perform_support_upload(const SupportUploadJob& job, const SupportUploadTarget& target);
// The job's body: perform_support_upload, then the answer on the channel.
void run_support_upload(SupportUploadJob job, const SupportUploadTarget& target);

}  // namespace vessarin::app_start
