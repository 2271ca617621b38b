// Shared pieces of the credential tests: a temporary folder, an in-memory
// credential store with switches for refusal, a collector of operator notices,
// and small file helpers.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/credential_backend.hpp"
#include "util/notice_sink.hpp"
#include "support/temp_dir.hpp"
#include "support/files.hpp"

namespace vessarin::credentials::testing {

namespace stdfs = std::filesystem;

using TempDir = vessarin::testing::TempDir;

using vessarin::testing::read_text;
using vessarin::testing::write_text;

inline unsigned file_mode(const stdfs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Every regular file below `dir`, with its contents.
inline std::vector<std::pair<stdfs::path, std::string>> all_files(const stdfs::path& dir) {
  std::vector<std::pair<stdfs::path, std::string>> out;
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(dir, ec); !ec && it != stdfs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) out.emplace_back(it->path(), read_text(it->path()));
  }
  return out;
}

inline std::vector<stdfs::path> files_starting_with(const stdfs::path& dir, std::string_view prefix) {
  std::vector<stdfs::path> out;
  for (const auto& e : stdfs::directory_iterator(dir)) {
    if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
  }
  return out;
}

// An in-memory credential store. `refuse_writes` makes every write fail (as a
// locked or missing keyring does); `unreachable` makes every call fail;
// `garble_reads` returns something other than what was written.
class FakeBackend final : public CredentialBackend {
 public:
  Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mu_);
    ++reads;
    if (unreachable) return Error("no session bus");
    auto it = entries.find({std::string(service), std::string(account)});
    if (it == entries.end()) return std::optional<std::string>();
    if (garble_reads) return std::optional<std::string>(it->second + "x");
    return std::optional<std::string>(it->second);
  }
  Status write(std::string_view service, std::string_view account, std::string_view secret) override {
    std::lock_guard lock(mu_);
    ++writes;
    if (unreachable) return Error("no session bus");
    if (refuse_writes) return Error("credential store refused the secret");
    entries[{std::string(service), std::string(account)}] = std::string(secret);
    return {};
  }
  Status remove(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mu_);
    if (unreachable) return Error("no session bus");
    entries.erase({std::string(service), std::string(account)});
    return {};
  }
  std::optional<std::string> value(std::string_view service, std::string_view account) {
    std::lock_guard lock(mu_);
    auto it = entries.find({std::string(service), std::string(account)});
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }

  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> entries;
  std::atomic<bool> refuse_writes{false};
  std::atomic<bool> unreachable{false};
  std::atomic<bool> garble_reads{false};
  std::atomic<int> reads{0};
  std::atomic<int> writes{0};
};

// Collects the operator notices sent through its sink; must outlive the sink.
class NoticeCapture {
 public:
  NoticeSink sink() {
    return NoticeSink([this](const std::string& text) {
      std::lock_guard lock(mu_);
      texts_.push_back(text);
    });
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mu_);
    return texts_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> texts_;
};

}  // namespace vessarin::credentials::testing
