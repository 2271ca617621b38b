// The installed copy's framework: the feed over HTTPS (http only to this
// computer), downloads streamed into "<name>.part" and renamed only once
// their size and hash match the signed feed, the pending package found again
// from what is stored, and the detached start of vessarin-update.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/http_client.hpp"
#include "platform/process.hpp"
#include "update/update_framework.hpp"
#include "update/version_triple.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::update {

namespace stdfs = std::filesystem;

namespace {

// Limits for the feed and its signature, used both when they are fetched and when the stored
// copies are read back, so a feed that could be downloaded is not refused for its size later.
constexpr std::size_t kMaxFeedBytes = 64 * 1024;
constexpr std::size_t kMaxSignatureBytes = 1024;

// Trailing slashes of the base are dropped first, so "a", "a/" and "a//" joined with "b" all give
// "a/b". The name is appended as it stands, without escaping.
std::string joined_url(std::string_view base, std::string_view name) {
  std::string out(base);
  while (!out.empty() && out.back() == '/') out.pop_back();
  out.push_back('/');
  out.append(name);
  return out;
}

// Settings shared by the small fetches and the package download. fetch_small adds a body cap and a
// total time; download_update bounds the size through PackageSink instead.
platform::HttpRequest feed_request(const UpdateSources& sources, const std::string& url) {
  platform::HttpRequest request;
  request.url = url;
  request.user_agent = "vessarin-update";
  // An https feed is followed through redirects only while they stay https;
  // an http feed (this computer only) is not followed anywhere.
  const bool https = url.rfind("https://", 0) == 0;
  request.https_only = https;
  request.follow_redirects = https;
  request.max_redirects = 5;
  request.proxy = platform::HttpProxy::DirectForLoopback;
  request.ca_file = sources.ca_file;
  request.connect_timeout_ms = 15'000;
  request.header_timeout_ms = 30'000;
  request.stall_timeout_ms = 60'000;
  return request;
}

std::string transfer_error(const platform::HttpRequest& request, const platform::HttpOutcome& outcome) {
  return "Cannot fetch " + request.url + ": " + outcome.error(request).message;
}

Result<std::string> fetch_small(platform::HttpClient& client, const UpdateSources& sources, const std::string& url,
                                std::size_t cap) {
  platform::HttpRequest request = feed_request(sources, url);
  request.max_body_bytes = cap;
  request.total_timeout_ms = 60'000;
  platform::HttpResponse response = client.fetch(request);
  // Tested before ok() so that an oversized answer is reported with its limit and not as a general
  // transfer error.
  if (response.outcome.end == platform::HttpEnd::OverCap) {
    return Error(ErrorKind::InvalidData, "The update feed's " + url + " is larger than " + std::to_string(cap) +
                                             " bytes.");
  }
  if (!response.outcome.ok()) return Error(ErrorKind::Io, transfer_error(request, response.outcome));
  if (response.status() < 200 || response.status() > 299) {
    return Error(ErrorKind::Io, "The update feed answered " + std::to_string(response.status()) + " for " + url + ".");
  }
  // A member is not moved implicitly on return; without std::move the body would be copied.
  return std::move(response.body);
}

Result<std::string> read_small(const stdfs::path& file, std::size_t cap) {
  // One byte more than the cap is asked for, so that a file exactly at the cap can be told from a
  // longer one: with a cap of 256, 256 bytes pass and 257 are refused.
  Result<std::string> bytes = fs::read_regular_file(file, cap + 1);
  if (!bytes) return Error(ErrorKind::NotFound, "Cannot read " + file.string() + ": " + bytes.error().message);
  if (bytes->size() > cap) return Error(ErrorKind::InvalidData, file.string() + " is too large.");
  return bytes;
}

// Writes the body into an open file and stops one byte past the size the
// feed gives, so a package cannot fill the disk beyond what was signed.
class PackageSink : public platform::HttpStreamSink {
 public:
  PackageSink(int fd, std::uint64_t limit) : fd_(fd), limit_(limit) {}
  bool on_head(const platform::HttpHead& head) override {
    // Kept even when the head is refused, because download_update builds its error text from it.
    status_ = head.status;
    return head.success();
  }
  bool on_data(std::string_view bytes) override {
    // The whole piece is refused before any of it is written. With a limit of 100 and 90 received,
    // a piece of 10 is written and a piece of 11 sets over_. A body that ends short is not noticed
    // here; check_package_file finds that by its size.
    if (received_ + bytes.size() > limit_) {
      over_ = true;
      return false;
    }
    if (const int e = fs::write_all(fd_, bytes); e != 0) {
      write_errno_ = e;
      return false;
    }
    received_ += bytes.size();
    return true;
  }
  // Zero means that no head arrived; download_update then leaves the error to the transfer's
  // outcome.
  long status_ = 0;
  std::uint64_t received_ = 0;
  bool over_ = false;
  int write_errno_ = 0;

 private:
  // Borrowed: the sink never closes it, so the descriptor's owner must outlive the transfer.
  int fd_;
  std::uint64_t limit_;
};

// Works from settings fixed at construction and keeps no record of a download in memory. What was
// downloaded is known only from the packages folder, which is why pending_package also finds
// packages fetched by an earlier run.
class InstalledCopyFramework final : public UpdateFramework {
 public:
  InstalledCopyFramework(UpdateSources sources, TrustedKey key, InstallLayout layout,
                         std::unique_ptr<platform::HttpClient> client)
      : sources_(std::move(sources)), key_(std::move(key)), layout_(std::move(layout)), client_(std::move(client)) {}

  Result<CheckResult> check_for_updates() override {
    Result<std::string> bytes = fetch_small(*client_, sources_, joined_url(sources_.feed_url, kFeedFile), kMaxFeedBytes);
    if (!bytes) return bytes.error();
    Result<std::string> signature =
        fetch_small(*client_, sources_, joined_url(sources_.feed_url, kSignatureFile), kMaxSignatureBytes);
    if (!signature) return signature.error();
    // The bytes are kept exactly as received, since the signature covers them and not the parsed
    // values. download_update verifies them again and stores them beside the package.
    SignedFeed feed{std::move(*bytes), std::move(*signature)};
    Result<FeedOffer> offer = verify_feed(key_, feed);
    if (!offer) return offer.error();
    CheckResult result;
    // Answered before VERSION is read, so an empty feed gives FeedEmpty even where the installed
    // version cannot be read.
    if (offer->empty) {
      result.outcome = CheckOutcome::FeedEmpty;
      return result;
    }
    Result<std::string> installed = installed_version();
    if (!installed) return installed.error();
    // Also false when the versions are equal or the offered one does not parse, so those cases end
    // as NoUpdate and not as an error.
    if (!version_newer(offer->version, *installed)) {
      result.outcome = CheckOutcome::NoUpdate;
      return result;
    }
    result.outcome = CheckOutcome::Available;
    result.info = UpdateInfo{std::move(*offer), std::move(feed)};
    return result;
  }

  // Reads VERSION anew on each call. The text is trimmed, so a final newline does no harm, but it
  // is returned with any suffix: "1.4.0-rc1" stays as written although only 1.4.0 is compared.
  Result<std::string> installed_version() override {
    Result<std::string> bytes = read_small(layout_.version_file(), 256);
    if (!bytes) return bytes.error();
    const std::string version(text::trim(*bytes));
    if (!parse_version_triple(version)) {
      return Error(ErrorKind::InvalidData, layout_.version_file().string() + " holds no version.");
    }
    return version;
  }

  Result<stdfs::path> download_update(const UpdateInfo& info) override {
    // The offer is checked again here: the caller may hand in anything.
    Result<FeedOffer> offer = verify_feed(key_, info.feed);
    if (!offer) return offer.error();
    if (offer->empty) return Error(ErrorKind::InvalidInput, "The update feed offers no package.");
    const stdfs::path folder = layout_.packages();
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    if (ec) return Error(ErrorKind::Io, "Cannot create " + folder.string() + ": " + ec.message());
    const stdfs::path target = folder / offer->package;
    const stdfs::path part = folder / (offer->package + ".part");
    // A stray .part from an earlier try is started over, never resumed.
    UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd) {
      // Saved at once, because building the message may itself change errno.
      const int e = errno;
      return Error(ErrorKind::Io, "Cannot write " + part.string() + ": " + std::strerror(e), e);
    }
    const std::string url = joined_url(sources_.feed_url, offer->package);
    platform::HttpRequest request = feed_request(sources_, url);
    PackageSink sink(fd.get(), offer->size);
    const platform::HttpOutcome outcome = client_->stream(request, sink);
    // Each failure after the open goes through here, so no .part is left behind. The removal has
    // its own error code: a failed cleanup must not replace the error being reported.
    auto fail = [&](Error error) -> Result<stdfs::path> {
      std::error_code rm;
      stdfs::remove(part, rm);
      return error;
    };
    // The sink's own findings come before the outcome, so a transfer that the sink stopped is
    // reported with its cause: too large, a failed write or the HTTP status.
    if (sink.over_) {
      return fail(Error(ErrorKind::InvalidData, "The update package is larger than the " +
                                                    std::to_string(offer->size) + " bytes the feed gives."));
    }
    if (sink.write_errno_ != 0) {
      return fail(Error(ErrorKind::Io, "Cannot write " + part.string() + ": " + std::strerror(sink.write_errno_)));
    }
    if (sink.status_ != 0 && (sink.status_ < 200 || sink.status_ > 299)) {
      return fail(Error(ErrorKind::Io, "The update feed answered " + std::to_string(sink.status_) + " for " + url + "."));
    }
    if (!outcome.ok()) return fail(Error(ErrorKind::Io, transfer_error(request, outcome)));
    // Flushed before the rename, so that the final name does not come to stand for data that never
    // reached the disk.
    if (::fsync(fd.get()) != 0) {
      const int e = errno;
      return fail(Error(ErrorKind::Io, "Cannot write " + part.string() + ": " + std::strerror(e), e));
    }
    fd.reset();
    if (Status checked = check_package_file(part, *offer); !checked) return fail(checked.error());
    // Feed and signature are stored before the package gets its final name, so a package just
    // renamed already has both beside it. If the process stops in between, pending_package finds a
    // feed whose package is missing or does not match, and passes over it.
    if (Status kept = fs::write_file_atomic(stored_feed_path(target), info.feed.bytes); !kept) return fail(kept.error());
    if (Status kept = fs::write_file_atomic(stored_signature_path(target), info.feed.signature); !kept) {
      return fail(kept.error());
    }
    stdfs::rename(part, target, ec);
    if (ec) return fail(Error(ErrorKind::Io, "Cannot rename " + part.string() + ": " + ec.message()));
    return target;
  }

  // Only an unreadable installed version is an error here. A stored feed or package that fails its
  // checks is passed over, so one damaged download does not hide a good one.
  Result<std::optional<PendingPackage>> pending_package() override {
    Result<std::string> installed = installed_version();
    if (!installed) return installed.error();
    std::optional<PendingPackage> best;
    // Feeds are small and their signatures cheap; a package's hash reads the
    // whole package. So the feeds are checked first and only the newest
    // offer above the installed copy is hashed (the next one only when that
    // one's package does not match its feed).
    std::vector<std::pair<FeedOffer, stdfs::path>> offers;
    std::error_code ec;
    stdfs::directory_iterator it(layout_.packages(), ec);
    if (ec) return best;  // no packages folder: nothing downloaded
    // Must stay "." followed by kFeedFile, the ending that stored_feed_path adds. Signature files
    // end in ".sig" and so do not match.
    constexpr std::string_view kSuffix = ".feed.json";
    for (stdfs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      // The size test keeps the subtraction from wrapping and skips a file called just
      // ".feed.json", which would leave an empty package name. "app.pkg.feed.json" has 17
      // characters, the suffix 10, which leaves "app.pkg".
      if (name.size() <= kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
        continue;
      }
      const stdfs::path package = layout_.packages() / name.substr(0, name.size() - kSuffix.size());
      Result<FeedOffer> offer = verify_stored_feed(key_, package);
      // Packages that are already installed or older stay in the folder but drop out here. The
      // test also ensures that each version in the list parses, which the sort below needs for a
      // consistent order.
      if (!offer || offer->empty || !version_newer(offer->version, *installed)) continue;
      offers.emplace_back(std::move(*offer), package);
    }
    // Newest first; of equal versions the first found, as before.
    std::stable_sort(offers.begin(), offers.end(), [](const auto& a, const auto& b) {
      return version_newer(a.first.version, b.first.version);
    });
    for (const auto& [offer, package] : offers) {
      // With 1.6.0 and 1.5.0 stored and the 1.6.0 file cut short, 1.6.0 fails its size check and
      // 1.5.0 is returned.
      if (check_package_file(package, offer)) return std::optional<PendingPackage>(PendingPackage{offer.version, package});
    }
    return best;
  }

  // Returns as soon as the updater has started; the waiting happens in that process, so the caller
  // still has to end the process named by wait_pid. Only the file's presence is tested here, to
  // report a missing package while someone can still be told.
  Status wait_exit_then_apply(const PendingPackage& package, std::uint32_t wait_pid) override {
    std::error_code ec;
    if (!stdfs::is_regular_file(package.file, ec)) {
      return Error(ErrorKind::NotFound, "The update package " + package.file.string() + " is missing.");
    }
    const stdfs::path updater = layout_.updater();
    Result<int> started =
        platform::spawn_detached(updater_arguments(layout_, package.file, wait_pid), updater.parent_path());
    if (!started) return started.error();
    return {};
  }

  const InstallLayout& layout() const override { return layout_; }

 private:
  UpdateSources sources_;
  TrustedKey key_;
  InstallLayout layout_;
  std::unique_ptr<platform::HttpClient> client_;
};

}  // namespace

// Goes by folder names first: "/opt/x/current/bin/vessarin" gives the root "/opt/x". An empty path
// fails the "bin" test, and the relative "current/bin/vessarin" is refused because it leaves no
// root.
std::optional<InstallLayout> find_install_layout(const stdfs::path& program) {
  const stdfs::path bin = program.parent_path();
  const stdfs::path current = bin.parent_path();
  if (bin.filename() != "bin" || current.filename() != "current" || current.parent_path().empty()) {
    return std::nullopt;
  }
  std::error_code ec;
  if (!stdfs::is_regular_file(current / "VERSION", ec)) return std::nullopt;
  return InstallLayout{current.parent_path()};
}

Status check_feed_url(std::string_view url) {
  Result<platform::ParsedUrl> parsed = platform::ParsedUrl::parse(url, true);
  const std::string refused = "The update feed address " + std::string(url) +
                              " is not https (http only reaches this computer).";
  if (!parsed) return Error(ErrorKind::InvalidInput, refused);
  // Lower-cased because URL schemes are case-insensitive. A missing scheme becomes empty text and
  // is refused at the end.
  const std::string scheme = text::to_lower_ascii(parsed->part(platform::UrlPart::Scheme).value_or(""));
  if (scheme == "https") return {};
  const std::optional<std::string> host = parsed->part(platform::UrlPart::Host);
  if (scheme == "http" && host && platform::is_loopback_host(*host)) return {};
  return Error(ErrorKind::InvalidInput, refused);
}

// Appends to the full file name and does not replace its extension: "app.pkg" gives
// "app.pkg.feed.json". pending_package strips the same ending to get back to the package, so the
// two must change together.
stdfs::path stored_feed_path(const stdfs::path& package) {
  return package.parent_path() / (package.filename().string() + std::string(".") + std::string(kFeedFile));
}

stdfs::path stored_signature_path(const stdfs::path& package) {
  return package.parent_path() / (package.filename().string() + std::string(".") + std::string(kSignatureFile));
}

Result<FeedOffer> verify_stored_package(const TrustedKey& key, const stdfs::path& package) {
  Result<FeedOffer> offer = verify_stored_feed(key, package);
  if (!offer) return offer.error();
  if (Status checked = check_package_file(package, *offer); !checked) return checked.error();
  return offer;
}

Result<FeedOffer> verify_stored_feed(const TrustedKey& key, const stdfs::path& package) {
  Result<std::string> bytes = read_small(stored_feed_path(package), kMaxFeedBytes);
  if (!bytes) return bytes.error();
  Result<std::string> signature = read_small(stored_signature_path(package), kMaxSignatureBytes);
  if (!signature) return signature.error();
  Result<FeedOffer> offer = verify_feed(key, SignedFeed{std::move(*bytes), std::move(*signature)});
  if (!offer) return offer.error();
  // A signed feed copied beside another file still has a valid signature, so its package name must
  // equal that file's name. An empty feed names no package and is refused as well.
  if (offer->empty || offer->package != package.filename().string()) {
    return Error(ErrorKind::InvalidData, "The feed kept beside " + package.string() + " names another package.");
  }
  return offer;
}

// Flags and values are separate elements, so a path with spaces stays one argument.
std::vector<std::string> updater_arguments(const InstallLayout& layout, const stdfs::path& package,
                                           std::uint32_t wait_pid) {
  return {layout.updater().string(), "apply",
          "--package", package.string(),
          "--waitPid", std::to_string(wait_pid),
          "--root", layout.root.string(),
          "--packageDir", layout.packages().string()};
}

// The first failed check decides the text: a build with neither key nor feed address reports the
// missing key. The HTTP client is created last, so a refused setup never makes one.
Result<std::unique_ptr<UpdateFramework>> make_update_framework(const UpdateSources& sources) {
  if (sources.public_key.empty()) return Error(ErrorKind::NotFound, std::string(kNoKeyText));
  Result<TrustedKey> key = decode_trusted_key(sources.public_key);
  if (!key) return key.error();
  if (sources.feed_url.empty()) return Error(ErrorKind::NotFound, std::string(kNoFeedText));
  if (Status url = check_feed_url(sources.feed_url); !url) return url.error();
  std::optional<InstallLayout> layout = find_install_layout(sources.program);
  if (!layout) {
    return Error(ErrorKind::InvalidInput,
                 "Updates apply to an installed copy; this one runs from " + sources.program.string() + ".");
  }
  Result<std::unique_ptr<platform::HttpClient>> client = platform::HttpClient::create();
  if (!client) return client.error();
  return std::unique_ptr<UpdateFramework>(
      std::make_unique<InstalledCopyFramework>(sources, std::move(*key), std::move(*layout), std::move(*client)));
}

}  // namespace vessarin::update
