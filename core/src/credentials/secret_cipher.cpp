/*
 * Seals and opens single secrets through OpenSSL's EVP calls, keeping no state between them.
 * seal_secret lays out one blob and open_secret cuts it at the same offsets, so both depend on the
 * constants and aad_for below; changing one of those makes entries already stored unreadable.
 */
#include "credentials/secret_cipher.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <limits>
#include <memory>

#include "util/encoding.hpp"

namespace vessarin::credentials {
namespace {

constexpr unsigned char kVersion = 1;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
// Prefixed to the key name, so "x" is authenticated as "vessarin-secret-entry-v1|x". Both
// directions must build the same bytes or the tag check fails.
constexpr std::string_view kAadDomain = "vessarin-secret-entry-v1|";

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* u8(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string aad_for(std::string_view key_name) {
  std::string aad(kAadDomain);
  aad += key_name;
  return aad;
}

// EVP takes lengths as int. Stopping at half of INT_MAX (1073741823) leaves room for the prefix
// that aad_for adds, so the casts below cannot overflow.
bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(std::numeric_limits<int>::max() / 2); }

}  // namespace

Result<std::string> seal_secret(std::string_view key, std::string_view key_name, std::string_view plaintext) {
  // EVP reads 32 key bytes from a bare pointer, so a shorter key would be read past its end.
  if (key.size() != kFileKeyBytes) return Error(ErrorKind::InvalidInput, "secrets file key has the wrong length");
  if (!fits_int(plaintext.size()) || !fits_int(key_name.size())) {
    return Error(ErrorKind::InvalidInput, "secret too large");
  }
  // GCM breaks down if a nonce repeats under the same key, so each call draws a new one and a
  // short draw is refused.
  std::string nonce = encoding::random_bytes(kNonceBytes);
  if (nonce.size() != kNonceBytes) return Error(ErrorKind::Other, "no random bytes for the secrets file");
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return Error(ErrorKind::Other, "cipher context unavailable");
  std::string aad = aad_for(key_name);
  std::string out;
  // A 5-byte secret takes 1 + 12 + 5 + 16 = 34 bytes, with the ciphertext at offset 13 and the tag
  // at 18.
  out.resize(1 + kNonceBytes + plaintext.size() + kTagBytes);
  out[0] = static_cast<char>(kVersion);
  out.replace(1, kNonceBytes, nonce);
  auto* ct = reinterpret_cast<unsigned char*>(out.data() + 1 + kNonceBytes);
  int len = 0;
  // The order is fixed: cipher, nonce length, key and nonce, associated data (null output),
  // plaintext, final, tag. The tag exists only after the final call, which also overwrites len, so
  // its position comes from plaintext.size().
  bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(nonce)) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, u8(aad), static_cast<int>(aad.size())) == 1 &&
            EVP_EncryptUpdate(ctx.get(), ct, &len, u8(plaintext), static_cast<int>(plaintext.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), ct + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, ct + plaintext.size()) == 1;
  if (!ok) return Error(ErrorKind::Other, "encrypting the secret failed");
  return out;
}

std::optional<std::string> open_secret(std::string_view key, std::string_view key_name, std::string_view sealed) {
  if (key.size() != kFileKeyBytes) return std::nullopt;
  // The minimum of 29 bytes is a sealed empty secret; the check keeps the subtractions below from
  // wrapping around.
  if (sealed.size() < 1 + kNonceBytes + kTagBytes) return std::nullopt;
  if (static_cast<unsigned char>(sealed[0]) != kVersion) return std::nullopt;
  std::string_view nonce = sealed.substr(1, kNonceBytes);
  std::string_view ct = sealed.substr(1 + kNonceBytes, sealed.size() - 1 - kNonceBytes - kTagBytes);
  // Copied because the control call takes a non-const pointer.
  std::string tag(sealed.substr(sealed.size() - kTagBytes));
  if (!fits_int(ct.size()) || !fits_int(key_name.size())) return std::nullopt;
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  std::string aad = aad_for(key_name);
  std::string out(ct.size(), '\0');
  auto* pt = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(nonce)) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, u8(aad), static_cast<int>(aad.size())) == 1 &&
            EVP_DecryptUpdate(ctx.get(), pt, &len, u8(ct), static_cast<int>(ct.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1;
  int final_len = 0;
  // Decryption writes plaintext before the final call has verified the tag, so on failure the
  // buffer is wiped and never returned.
  if (!ok || EVP_DecryptFinal_ex(ctx.get(), pt + len, &final_len) != 1) {
    OPENSSL_cleanse(out.data(), out.size());
    return std::nullopt;
  }
  return out;
}

}  // namespace vessarin::credentials
