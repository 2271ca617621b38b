// Test rig of the update tests: Ed25519 keys made with the openssl command
// line, feeds signed by it, ZIP packages written by Python's zipfile (modes
// and links set as a Unix zip tool sets them), and a temporary installed copy
// whose programs are shell stubs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/files.hpp"
#include "update/update_framework.hpp"
#include "util/encoding.hpp"
#include "util/json.hpp"

namespace vessarin::testing {

namespace update_rig {

inline std::string run_ok(const std::vector<std::string>& argv, const std::optional<std::string>& input = {}) {
  platform::ProcessSpec spec;
  spec.argv = argv;
  spec.stdin_payload = input;
  spec.timeout = std::chrono::milliseconds(60'000);
  spec.raw_stdout = true;
  auto result = platform::run_process(spec);
  if (!result || !result->success()) {
    ADD_FAILURE() << argv[0] << " failed: " << (result ? result->stderr_text : result.error().message);
    return {};
  }
  return result->stdout_text;
}

struct SigningKey {
  std::filesystem::path pem;
  std::string public_base64;  // the raw 32-byte key, as the build setting holds it
};

inline SigningKey make_key(const std::filesystem::path& dir, const std::string& name) {
  SigningKey key;
  key.pem = dir / (name + ".pem");
  run_ok({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key.pem.string()});
  const std::filesystem::path der = dir / (name + ".pub.der");
  run_ok({"openssl", "pkey", "-in", key.pem.string(), "-pubout", "-outform", "DER", "-out", der.string()});
  const std::string bytes = read_text(der);
  // The SubjectPublicKeyInfo of an Ed25519 key ends with the 32 raw bytes.
  key.public_base64 = bytes.size() >= 32 ? encoding::base64_encode(bytes.substr(bytes.size() - 32)) : "";
  return key;
}

inline std::string sign(const SigningKey& key, const std::filesystem::path& dir, const std::string& bytes) {
  const std::filesystem::path in = dir / "to-sign.bin";
  const std::filesystem::path out = dir / "to-sign.sig";
  write_text(in, bytes);
  run_ok({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key.pem.string(), "-in", in.string(), "-out",
          out.string()});
  return read_text(out);
}

inline std::string feed_json(const std::string& version, const std::string& package, std::uint64_t size,
                             const std::string& sha256) {
  Json feed = Json::object();
  feed["version"] = version;
  feed["package"] = package;
  feed["size"] = size;
  feed["sha256"] = sha256;
  return json::dump_compact(feed);
}

struct ZipItem {
  std::string name;
  std::string bytes;
  unsigned mode = 0644;
  bool link = false;  // `bytes` is the link's target
};

// Writes the items with Python's zipfile: each entry made on "Unix" with its
// mode (and S_IFLNK for a link) in the external attributes.
inline void write_zip(const std::filesystem::path& zip, const std::vector<ZipItem>& items) {
  Json list = Json::array();
  for (const ZipItem& item : items) {
    list.push_back(Json{{"name", item.name}, {"data", encoding::base64_encode(item.bytes)}, {"mode", item.mode},
                        {"link", item.link}});
  }
  const std::string script = R"(
import base64, json, sys, zipfile
items = json.load(sys.stdin)
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for it in items:
        info = zipfile.ZipInfo(it["name"])
        info.create_system = 3
        kind = 0o120000 if it["link"] else (0o040000 if it["name"].endswith("/") else 0o100000)
        info.external_attr = (kind | it["mode"]) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, base64.b64decode(it["data"]))
)";
  run_ok({"python3", "-c", script, zip.string()}, json::dump_compact(list));
}

// A stub program: writes its version (the VERSION beside its bin folder) to
// <root>/ran, so a test sees which tree was started.
inline std::string stub_program() {
  return "#!/bin/sh\nhere=\"$(cd \"$(dirname \"$0\")/..\" && pwd)\"\ncat \"$here/VERSION\" > \"$here/../ran\"\n";
}

inline void write_executable(const std::filesystem::path& file, const std::string& text) {
  write_text(file, text);
  std::filesystem::permissions(file, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
}

// <root>/current/bin/vessarin (a stub) and <root>/current/VERSION.
inline void make_installed_copy(const std::filesystem::path& root, const std::string& version) {
  write_executable(root / "current" / "bin" / "vessarin", stub_program());
  write_text(root / "current" / "VERSION", version + "\n");
}

// Stores `zip` as a downloaded package of `version` with its signed feed
// beside it, as a download leaves it. Returns the package's path.
inline std::filesystem::path store_package(const std::filesystem::path& root, const SigningKey& key,
                                           const std::filesystem::path& zip, const std::string& version,
                                           const std::filesystem::path& scratch) {
  const std::string bytes = read_text(zip);
  const std::string name = zip.filename().string();
  const std::string feed = feed_json(version, name, bytes.size(), encoding::sha256_hex(bytes));
  const std::filesystem::path package = root / "packages" / name;
  write_text(package, bytes);
  write_text(update::stored_feed_path(package), feed);
  write_text(update::stored_signature_path(package), sign(key, scratch, feed));
  return package;
}

}  // namespace update_rig

}  // namespace vessarin::testing
