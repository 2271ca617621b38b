/*
 * Checks a signed update feed and the package file it describes. Trust passes along a chain: the
 * key vouches for the feed's bytes, the feed gives a size and a SHA-256, and those two vouch for
 * the file. verify_feed covers the first part and returns a FeedOffer, which check_package_file
 * then holds against the disk. Failures come back as errors or false, and no state is kept between
 * calls.
 */
#include "update/feed.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "update/version_triple.hpp"
#include "util/encoding.hpp"
#include "util/json.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::update {

namespace {

// Deleters that let unique_ptr release the OpenSSL objects on every return path.
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Capital letters are refused because check_package_file compares the digest as text with the
// lowercase output of file_sha256_hex.
bool hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Version texts become folder names (staging-<version>): digits, letters and
// ".-+" only, and a triple at the front.
bool plain_version(std::string_view text) {
  // Tests length and characters only, so "beta" passes here; verify_feed also asks
  // parse_version_triple. With no slash allowed, the text stays within one folder name.
  if (text.empty() || text.size() > 64) return false;
  for (const char c : text) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                    c == '-' || c == '+';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// An Ed25519 public key is 32 raw bytes, which is 44 base64 characters with padding. Only the
// length is checked here.
Result<TrustedKey> decode_trusted_key(std::string_view base64) {
  std::optional<std::string> raw = encoding::base64_decode(base64);
  if (!raw || raw->size() != 32) {
    return Error(ErrorKind::InvalidInput, "The update key of this build is not a 32-byte base64 key.");
  }
  return TrustedKey{std::move(*raw)};
}

// A failure to set up OpenSSL also gives false, so the caller cannot tell it from a wrong
// signature, and neither is accepted.
bool ed25519_verify(const TrustedKey& key, std::string_view message, std::string_view signature) {
  if (key.raw.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.raw.data()), key.raw.size()));
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // The digest argument is null because Ed25519 does its own hashing; OpenSSL offers it only
  // through the one-shot EVP_DigestVerify, not in pieces.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Compared with 1 because an error can be a negative number, which would count as true.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

bool plain_file_name(std::string_view name) {
  // Refusing a leading dot rules out "." and ".." as well as hidden files.
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  for (const char c : name) {
    // The cast matters where char is signed: bytes of 0x80 and above in a UTF-8 name would be
    // negative and look like control characters.
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

Result<FeedOffer> verify_feed(const TrustedKey& key, const SignedFeed& feed) {
  // The signature covers the exact bytes received, so feed.bytes must not be reformatted. It is
  // checked before parsing, so the JSON parser sees only signed input.
  if (!ed25519_verify(key, feed.bytes, feed.signature)) {
    return Error(ErrorKind::InvalidData, std::string(kBadSignatureText));
  }
  Result<Json> parsed = json::parse(feed.bytes);
  if (!parsed || !parsed->is_object()) {
    return Error(ErrorKind::InvalidData, "The update feed is not a JSON object.");
  }
  FeedOffer offer;
  // A signed "{}" is a valid feed that offers nothing; the other fields keep their defaults.
  if (parsed->empty()) {
    offer.empty = true;
    return offer;
  }
  // A missing field, one that is not a string and an empty string all give the same error.
  auto text_field = [&](const char* name) -> Result<std::string> {
    const auto it = parsed->find(name);
    if (it == parsed->end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
      return Error(ErrorKind::InvalidData, std::string("The update feed has no ") + name + ".");
    }
    return it->get<std::string>();
  };
  Result<std::string> version = text_field("version");
  if (!version) return version.error();
  Result<std::string> package = text_field("package");
  if (!package) return package.error();
  Result<std::string> sha = text_field("sha256");
  if (!sha) return sha.error();
  const auto size = parsed->find("size");
  // Refuses negative numbers and fractions; even 12.0 is parsed as a floating-point value and
  // fails.
  if (size == parsed->end() || !size->is_number_unsigned()) {
    return Error(ErrorKind::InvalidData, "The update feed has no size.");
  }
  offer.size = size->get<std::uint64_t>();
  if (offer.size == 0) return Error(ErrorKind::InvalidData, "The update feed gives a package size of 0.");
  if (!plain_version(*version) || !parse_version_triple(*version)) {
    return Error(ErrorKind::InvalidData, "The update feed's version \"" + *version + "\" is not a version.");
  }
  if (!plain_file_name(*package)) {
    return Error(ErrorKind::InvalidData,
                 "The update feed names the package \"" + *package + "\", which is not a plain file name.");
  }
  if (!hex_digest(*sha)) return Error(ErrorKind::InvalidData, "The update feed's sha256 is not 64 hex digits.");
  offer.version = std::move(*version);
  offer.package = std::move(*package);
  offer.sha256 = std::move(*sha);
  return offer;
}

// Reads in pieces of 1 MiB, so memory use does not grow with the package. The result is 64
// lowercase hex digits.
Result<std::string> file_sha256_hex(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    const int e = errno;
    return Error(ErrorKind::Io, "Cannot read " + file.string() + ": " + std::strerror(e), e);
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return Error("Cannot start a SHA-256.");
  std::unique_ptr<char[]> buffer(new char[1 << 20]);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.get(), 1 << 20);
    // A signal can interrupt read before any data arrives; that is not a failure, so the read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      return Error(ErrorKind::Io, "Cannot read " + file.string() + ": " + std::strerror(e), e);
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xa7 gives "a" and then "7".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

Status check_package_file(const std::filesystem::path& file, const FeedOffer& offer) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return Error(ErrorKind::NotFound, "The update package " + file.string() + " is missing.");
  // The size costs no reading, so a cut-off file is refused before the whole of it is hashed.
  if (size != offer.size) {
    return Error(ErrorKind::InvalidData, "The update package " + file.string() + " has " + std::to_string(size) +
                                             " bytes; the feed gives " + std::to_string(offer.size) + ".");
  }
  Result<std::string> hash = file_sha256_hex(file);
  if (!hash) return hash.error();
  if (*hash != offer.sha256) return Error(ErrorKind::InvalidData, std::string(kHashMismatchText));
  return {};
}

}  // namespace vessarin::update
