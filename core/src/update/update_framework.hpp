// Self-update of an installed copy, as six operations behind one interface
// (UpdateFramework): make the manager for the feed, check the feed, the
// installed version, download a package, the pending package, and hand over
// to the updater that waits for this process, swaps the tree and restarts.
//
// Files of the area: update_framework.hpp (the interface, the sources and the
// installed copy's framework, installed_copy.cpp; the build settings,
// update_sources.cpp), feed.hpp (the signed feed, the key, package checks),
// version_triple.hpp (version comparison), apply.hpp (what vessarin-update
// apply does: wait, verify again, unpack, swap, start).
//
// The layout of an installed copy:
//   <root>/current/bin/vessarin       the program (and vessarin-update beside it)
//   <root>/current/VERSION            its version
//   <root>/packages/<name>            a downloaded package, beside
//   <root>/packages/<name>.feed.json  the feed that offered it and
//   <root>/packages/<name>.feed.json.sig  its signature
//   <root>/previous                   the tree an update replaced
//   <root>/update.log                 one line per failed apply
// Nothing downloaded is used unless the build's key signed the feed that
// pins its size and hash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/feed.hpp"
#include "util/result.hpp"

namespace vessarin::update {

inline constexpr std::string_view kFeedUrlVariable = "VESSARIN_UPDATE_FEED_URL";
inline constexpr std::string_view kPublicKeyVariable = "VESSARIN_UPDATE_PUBLIC_KEY";
inline constexpr std::string_view kUpdaterProgram = "vessarin-update";
inline constexpr std::string_view kProgram = "vessarin";

inline constexpr std::string_view kNoKeyText = "This build trusts no update key; updates are off.";
inline constexpr std::string_view kNoFeedText = "No update feed is set for this build.";

// Where updates come from and what is trusted, as operation 1 takes them.
struct UpdateSources {
  std::string feed_url;    // base address; feed.json, feed.json.sig and packages lie below it
  std::string public_key;  // base64 of the 32-byte Ed25519 key
  std::filesystem::path program;  // the running program; its place gives the installed copy
  std::string ca_file;     // TLS roots; empty: the system's (tests pass their own)
};

// The build's settings, each one falling back to its environment variable
// when the build leaves it empty, and the running program's path.
UpdateSources update_sources_from_build();

// An installed copy's folders, found from its program's path.
struct InstallLayout {
  std::filesystem::path root;
  std::filesystem::path current() const { return root / "current"; }
  std::filesystem::path packages() const { return root / "packages"; }
  std::filesystem::path version_file() const { return current() / "VERSION"; }
  std::filesystem::path updater() const { return current() / "bin" / std::string(kUpdaterProgram); }
  std::filesystem::path program() const { return current() / "bin" / std::string(kProgram); }
};

// The copy `program` belongs to: it lies in <root>/current/bin with
// <root>/current/VERSION beside; none elsewhere.
std::optional<InstallLayout> find_install_layout(const std::filesystem::path& program);

// Operation 2's answer.
enum class CheckOutcome { FeedEmpty, NoUpdate, Available };

// What a feed offers, with the signed bytes kept for storing beside the
// package.
struct UpdateInfo {
  FeedOffer offer;
  SignedFeed feed;
};

struct CheckResult {
  CheckOutcome outcome = CheckOutcome::NoUpdate;
  std::optional<UpdateInfo> info;  // set for Available
};

// A downloaded package whose feed verified and whose bytes match it.
struct PendingPackage {
  std::string version;
  std::filesystem::path file;
};

class UpdateFramework {
 public:
  virtual ~UpdateFramework() = default;
  // 2: fetches and verifies the feed.
  virtual Result<CheckResult> check_for_updates() = 0;
  // 3: the installed copy's VERSION.
  virtual Result<std::string> installed_version() = 0;
  // 4: the offer's package into the packages folder.
  virtual Result<std::filesystem::path> download_update(const UpdateInfo& info) = 0;
  // 5: the newest stored package newer than the installed version.
  virtual Result<std::optional<PendingPackage>> pending_package() = 0;
  // 6: starts the updater, detached, to apply `package` once `wait_pid` ended.
  virtual Status wait_exit_then_apply(const PendingPackage& package, std::uint32_t wait_pid) = 0;
  virtual const InstallLayout& layout() const = 0;
};

// 1: the framework of the installed copy the sources name. Checked in this
// order: a trusted key, a feed address, an installed copy.
Result<std::unique_ptr<UpdateFramework>> make_update_framework(const UpdateSources& sources);

// The feed address is https, or http to this computer; errors with its text.
Status check_feed_url(std::string_view url);

// The file names kept beside a package.
std::filesystem::path stored_feed_path(const std::filesystem::path& package);
std::filesystem::path stored_signature_path(const std::filesystem::path& package);

// The package's stored feed verified with `key`, and the package checked
// against it (its file name, size and hash).
Result<FeedOffer> verify_stored_package(const TrustedKey& key, const std::filesystem::path& package);
// The signature and package name of the feed kept beside `package`, without
// reading the package itself.
Result<FeedOffer> verify_stored_feed(const TrustedKey& key, const std::filesystem::path& package);

// The arguments vessarin-update is started with.
std::vector<std::string> updater_arguments(const InstallLayout& layout, const std::filesystem::path& package,
                                           std::uint32_t wait_pid);

}  // namespace vessarin::update
