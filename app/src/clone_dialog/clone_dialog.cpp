// The clone dialog's rules and jobs: the folder name, the checks before a
// clone, opening, the requests and the logic pass's two polls.
#include "clone_dialog/clone_dialog.hpp"

#include <memory>
#include <system_error>
#include <utility>

#include "git/base/clone.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"

namespace vessarin::app::clone_dialog {

namespace {

// A job's sending end: its channel closes when the job lets it go, sent or
// not, and a frame is asked for, so the poll tells a job that ended without
// a message from one still running.
template <typename T>
class JobSender {
 public:
  JobSender(ChannelPtr<T> channel, ui::Context ctx) : channel_(std::move(channel)), ctx_(std::move(ctx)) {}
  ~JobSender() {
    channel_->mark_closed();
    ctx_.request_repaint("clone dialog job ended");
  }
  JobSender(const JobSender&) = delete;
  JobSender& operator=(const JobSender&) = delete;
  void send(T value) { (void)channel_->send(std::move(value)); }

 private:
  ChannelPtr<T> channel_;
  ui::Context ctx_;
};

// The channel's message, or its end: nullopt while the job runs; an empty
// inner optional when it ended without one. The closed mark is read before
// the queue, so a message sent just before the close is never missed.
template <typename T>
std::optional<std::optional<T>> take_job_message(const ChannelPtr<T>& channel) {
  const bool closed = channel->is_closed();
  if (auto value = channel->try_recv()) return std::optional<T>(std::move(*value));
  if (closed) return std::optional<T>();
  return std::nullopt;
}

template <typename T>
ChannelPtr<T> job_channel(const ui::Context& ctx, const char* reason) {
  auto channel = make_channel<T>();
  channel->set_waker([ctx, reason] { ctx.request_repaint(reason); });
  return channel;
}

bool something_at(const stdfs::path& path) {
  std::error_code ec;
  const stdfs::file_status st = stdfs::symlink_status(path, ec);
  // A folder that cannot be looked into counts as there: git would fail on
  // it all the same, and nothing is started.
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) return true;
  return !ec && st.type() != stdfs::file_type::not_found;
}

}  // namespace

std::string folder_name_from_url(std::string_view url) {
  std::string_view rest = text::trim(url);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::string_view last;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '/' || rest[i] == ':') {
      if (i > start) last = rest.substr(start, i - start);
      start = i + 1;
    }
  }
  if (last.size() >= 4 && last.substr(last.size() - 4) == ".git") last.remove_suffix(4);
  last = text::trim(last);
  return last.empty() ? std::string("repo") : std::string(last);
}

std::string expand_home(std::string_view text, const stdfs::path& home) {
  if (text == "~") return home.string();
  if (text.size() >= 2 && text[0] == '~' && text[1] == '/') return (home / std::string(text.substr(2))).string();
  return std::string(text);
}

Result<CloneTarget> validate_clone_request(std::string_view url, std::string_view destination, const stdfs::path& home) {
  const std::string_view trimmed_url = text::trim(url);
  if (trimmed_url.empty()) return Error(ErrorKind::InvalidInput, "Enter a repository URL.");
  const std::string_view trimmed_destination = text::trim(destination);
  if (trimmed_destination.empty()) return Error(ErrorKind::InvalidInput, "Choose a destination folder.");
  const stdfs::path folder(expand_home(trimmed_destination, home));
  if (something_at(folder)) return Error(ErrorKind::InvalidInput, folder.string() + " already exists.");
  return CloneTarget{std::string(trimmed_url), folder};
}

Result<stdfs::path> clone_worker(const CloneTarget& target, const CancelFlag& stop) {
  git::CloneLimits limits;
  limits.stop = stop;
  Status cloned = git::git_clone(target.url, target.destination, limits);
  if (!cloned) return cloned.error();
  return target.destination;
}

CloneDialog::~CloneDialog() { stop_.cancel(); }

void CloneDialog::open(const ui::Context& ctx) {
  if (state_) return;
  // The probe of `gh` runs in the job with the listing, never in a frame.
  listing_ = job_channel<Result<std::vector<GhRepo>>>(ctx, "repository list");
  auto sender = std::make_shared<JobSender<Result<std::vector<GhRepo>>>>(listing_, ctx);
  BlockingPool::global().post([sender, stop = stop_] { sender->send(list_github_repos(stop)); });
  state_.emplace();
  ++openings_;
  state_->loading = true;
  layout_ = {};
}

void CloneDialog::open_with_suggestions(std::vector<GhRepo> suggestions) {
  if (state_) return;
  state_.emplace();
  ++openings_;
  state_->repos = std::move(suggestions);
  state_->open_picker = !state_->repos.empty();
  layout_ = {};
}

void CloneDialog::set_browsed_folder(const stdfs::path& folder) {
  if (!state_) return;
  state_->destination = (folder / folder_name_from_url(state_->url)).string();
  state_->destination_replaced = true;
}

void CloneDialog::set_error(std::string text) {
  if (state_) state_->error = std::move(text);
}

void CloneDialog::apply(const ui::Context& ctx, const CloneRequests& requests) {
  if (!state_) return;
  if (requests.clone && !state_->cloning) {
    auto target = validate_clone_request(state_->url, state_->destination, hooks_.home);
    if (!target) {
      state_->error = target.error().message;
    } else {
      start_clone(ctx, std::move(*target));
    }
  }
  if (requests.cancel) close();
}

void CloneDialog::start_clone(const ui::Context& ctx, CloneTarget target) {
  state_->error.reset();
  state_->cloning = true;
  clone_ = job_channel<Result<stdfs::path>>(ctx, "clone finished");
  auto sender = std::make_shared<JobSender<Result<stdfs::path>>>(clone_, ctx);
  BlockingPool::global().post(
      [sender, target = std::move(target), stop = stop_] { sender->send(clone_worker(target, stop)); });
}

void CloneDialog::close() {
  // The jobs run to their end; with their receivers gone their messages are
  // never read.
  state_.reset();
  clone_.reset();
  listing_.reset();
  layout_ = {};
}

ClonePoll CloneDialog::poll() {
  ClonePoll out;
  if (clone_) {
    if (auto message = take_job_message(clone_)) {
      clone_.reset();
      out.changed = true;
      if (*message && (*message)->ok()) {
        out.opened = (*message)->value();
        close();
      } else if (state_) {
        state_->cloning = false;
        state_->error = *message ? (*message)->error().message : std::string("Clone worker stopped unexpectedly.");
      }
    }
  }
  if (listing_) {
    if (auto message = take_job_message(listing_)) {
      listing_.reset();
      out.changed = true;
      if (state_) {
        state_->loading = false;
        // A failed listing only leaves the picker out.
        state_->repos = (*message && (*message)->ok()) ? std::move(**message).value() : std::vector<GhRepo>{};
        state_->selection.reset();
      }
    }
  }
  return out;
}

}  // namespace vessarin::app::clone_dialog
