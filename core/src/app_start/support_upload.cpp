/*
 * Turns the feedback form into a report text and a JSON request, posts it once and words any
 * failure for the operator. run_support_upload hands the job to perform_support_upload, which goes
 * through attachment, body, URL, client and request in that order and returns at the first step
 * that fails. The result goes back through the job's sender; closing the channel when the sender
 * is destroyed tells the receiver that nothing more will come.
 */
#include "app_start/support_upload.hpp"

#include <nlohmann/json.hpp>

#include "app_start/vendor_service.hpp"
#include "platform/http_client.hpp"
#include "util/encoding.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::app_start {

namespace {

std::string support_trimmed(std::string_view s) { return std::string(text::trim(s)); }

std::string or_not_provided(std::string_view s) {
  std::string t = support_trimmed(s);
  return t.empty() ? std::string("Not provided") : t;
}

}  // namespace

std::string support_report_text(const SupportForm& form, const std::optional<std::string>& diagnostics) {
  std::string out = "## Summary\n" + or_not_provided(form.summary) + "\n\n## Details\n" +
                    or_not_provided(form.details) + "\n\n## Desired outcome\n" + or_not_provided(form.desired_outcome) +
                    "\n\n## Steps to reproduce (if applicable)\n" + or_not_provided(form.steps) +
                    "\n\n## Reply-to email\n" + or_not_provided(form.reply_to) + "\n";
  // The text so far already ends in a line feed, so this one leaves a blank line before the
  // heading.
  if (diagnostics) out += "\nDiagnostics:\n" + *diagnostics;
  return out;
}

SupportResultSender& SupportResultSender::operator=(SupportResultSender&& other) noexcept {
  if (this != &other) {
    // The channel being replaced is closed as the destructor would do it, or its receiver would
    // never see its sender go. Without the self check, a self-move would close the channel still
    // in use.
    if (channel_) channel_->mark_closed();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

SupportResultSender::~SupportResultSender() {
  // The defaulted move constructor relies on this test: a moved-from sender must hold an empty
  // channel_, or it would close the channel its successor still uses.
  if (channel_) channel_->mark_closed();
}

void SupportResultSender::send(SupportUploadResult result) {
  if (channel_) (void)channel_->send(std::move(result));
}

SupportUploadJob make_support_upload_job(const SupportForm& form, std::string report,
                                         std::optional<stdfs::path> attachment, bool include_diagnostics) {
  SupportUploadJob job;
  job.summary = support_trimmed(form.summary);
  job.description = support_trimmed(form.details);
  job.steps = support_trimmed(form.steps);
  job.expected = support_trimmed(form.desired_outcome);
  job.reply_to = support_trimmed(form.reply_to);
  job.report = std::move(report);
  job.attachment = std::move(attachment);
  job.include_diagnostics = include_diagnostics;
  return job;
}

std::string support_request_body(const SupportUploadJob& job, const std::optional<std::string>& screenshot_base64) {
  // ordered_json keeps insertion order, so the order of these assignments is the order of the
  // fields in the request.
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["summary"] = job.summary;
  body["description"] = job.description;
  body["steps"] = job.steps;
  body["expected"] = job.expected;
  body["reply_to"] = job.reply_to;
  body["include_diagnostics"] = job.include_diagnostics;
  body["report"] = job.report;
  if (screenshot_base64) body["screenshot_base64"] = *screenshot_base64;
  // The replace handler is needed because the library's default one throws on invalid UTF-8, and
  // nothing here catches that. An indent of -1 writes the body on one line.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string support_status_text(long status, std::string_view body) {
  std::string_view reason = platform::http_reason_phrase(status);
  if (reason.empty()) reason = "<unknown status code>";
  const std::string shown = std::to_string(status) + " " + std::string(reason);
  const std::string_view text = text::trim(body);
  if (text.empty()) return "The support service returned HTTP " + shown + ".";
  return "The support service returned HTTP " + shown + ": " + text::lossy_utf8(text);
}

SupportUploadResult perform_support_upload(const SupportUploadJob& job, const SupportUploadTarget& target) {
  std::optional<std::string> encoded;
  if (job.attachment) {
    auto bytes = fs::read_file(*job.attachment);
    // A braced text fills the error member, which makes the result a failure; the bare {} returned
    // for a 2xx status leaves it empty and means success.
    if (!bytes.ok()) return {"Could not read the attached screenshot: " + bytes.error().message};
    encoded = encoding::base64_encode(bytes.value());
  }
  std::string body = support_request_body(job, encoded);
  // The body now holds its own copy. A 3 MB screenshot is about 4 MB in base64, which would
  // otherwise stay in memory twice during the post.
  encoded.reset();
  auto url = support_report_url(target.account_host);
  if (!url.ok()) return {"Could not prepare the support request: " + url.error().message};
  auto client = platform::HttpClient::create();
  if (!client.ok()) return {"Could not prepare the support request: " + client.error().message};

  platform::HttpRequest request;
  request.method = "POST";
  request.url = url.value();
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::move(body);
  request.https_only = true;
  // A 302 therefore comes back as the final status and is reported as a failure, and the report is
  // not sent on to another address.
  request.follow_redirects = false;
  request.ca_file = target.ca_file;
  request.total_timeout_ms = target.total_timeout_ms;
  // Only the status matters on success; an error page is shown trimmed, so a
  // large one need not be kept whole.
  request.max_body_bytes = 64 * 1024;
  const platform::HttpResponse response = client.value()->fetch(request);
  // A transfer error counts here just when no response head arrived. Once there is a head its
  // status decides, so a 200 whose body broke off is still a success.
  if (!response.outcome.head && !response.outcome.ok()) {
    return {"Could not reach the support service: " + response.outcome.error(request).message};
  }
  if (!response.outcome.head) {
    return {"Could not reach the support service: no response"};
  }
  const long status = response.outcome.head->status;
  if (status >= 200 && status <= 299) return {};
  // A body cut at the cap is still worth showing. After any other transfer error it is left out,
  // so a broken-off 500 gives the status and reason alone.
  const bool body_read = response.outcome.ok() || response.outcome.end == platform::HttpEnd::OverCap;
  return {support_status_text(status, body_read ? std::string_view(response.body) : std::string_view())};
}

void run_support_upload(SupportUploadJob job, const SupportUploadTarget& target) {
  SupportUploadResult result = perform_support_upload(job, target);
  if (job.sender) job.sender->send(std::move(result));
  // Gives up this job's share of the sender. The channel closes at this point if no other
  // shared_ptr holds the sender.
  job.sender.reset();
}

}  // namespace vessarin::app_start
