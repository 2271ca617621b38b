// Verifying a stored 200 MB update package: its feed's Ed25519 signature and
// the package's size and SHA-256, as the start-up hook and the updater do
// before they trust it. Key and signature come from the openssl command line.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process.hpp"
#include "update/update_framework.hpp"
#include "util/encoding.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace update = vessarin::update;

// True only if the program could be run and also reported success; either failure gives false.
bool run(const std::vector<std::string>& argv) {
  vessarin::platform::ProcessSpec spec;
  spec.argv = argv;
  auto result = vessarin::platform::run_process(spec);
  return result && result->success();
}

std::string read_all(const stdfs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_VerifyAndHash200MBPackage(benchmark::State& state) {
  // The process id keeps benchmark runs that overlap in separate folders. Anything left under the
  // same name is removed before use.
  const stdfs::path dir = stdfs::temp_directory_path() / ("vessarin-bench-update-" + std::to_string(::getpid()));
  stdfs::remove_all(dir);
  stdfs::create_directories(dir / "packages");
  const stdfs::path package = dir / "packages" / "vessarin-9.9.9.zip";
  std::string chunk(1 << 20, '\0');
  // Fills the chunk with a repeatable byte pattern, so every run hashes the same data. Byte 0 is
  // 0; byte 1 is the low eight bits of 2654435761 >> 13 = 324027, which is 187.
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 2654435761u) >> 13);
  {
    // The enclosing block closes the stream, so all 200 * 1,048,576 = 209,715,200 bytes are
    // written out before the file is hashed. The feed states the same size.
    std::ofstream out(package, std::ios::binary);
    for (int i = 0; i < 200; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  auto hash = update::file_sha256_hex(package);
  const stdfs::path pem = dir / "key.pem";
  const stdfs::path der = dir / "key.der";
  const std::string feed = R"({"version":"9.9.9","package":"vessarin-9.9.9.zip","size":)" +
                           std::to_string(200u << 20) + R"(,"sha256":")" + (hash ? *hash : "") + R"("})";
  // The temporary stream closes at the end of this statement, so openssl signs the complete feed.
  std::ofstream(update::stored_feed_path(package), std::ios::binary) << feed;
  // The steps stop at the first failure and depend on their order: the private key is made, its
  // public half exported, then the feed signed. Ed25519 signs the message itself and not a digest
  // made beforehand, hence -rawin.
  if (!hash || !run({"openssl", "genpkey", "-algorithm", "ed25519", "-out", pem.string()}) ||
      !run({"openssl", "pkey", "-in", pem.string(), "-pubout", "-outform", "DER", "-out", der.string()}) ||
      !run({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", pem.string(), "-in",
            update::stored_feed_path(package).string(), "-out", update::stored_signature_path(package).string()})) {
    state.SkipWithError("cannot make the signed package");
    stdfs::remove_all(dir);
    return;
  }
  const std::string spki = read_all(der);
  // A DER-encoded Ed25519 public key is 44 bytes: a 12-byte header, then the 32 raw key bytes,
  // which are the part taken here.
  auto key = update::decode_trusted_key(vessarin::encoding::base64_encode(spki.substr(spki.size() - 32)));
  for (auto _ : state) {
    auto offer = update::verify_stored_package(*key, package);
    if (!offer) state.SkipWithError(offer.error().message.c_str());
    benchmark::DoNotOptimize(offer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (200 << 20));
  stdfs::remove_all(dir);
}
BENCHMARK(BM_VerifyAndHash200MBPackage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
