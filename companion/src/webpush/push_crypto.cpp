/*
 * Encrypts a push payload for one browser's subscription, and signs the VAPID token that names the
 * sender to the push service. Encryption agrees on a secret between an ephemeral key and the
 * browser's key, stretches it through two HKDF rounds into an AES key and a nonce, and puts the
 * salt and our public key in front of the ciphertext so the browser can derive the same. Signing
 * builds a JWT and turns OpenSSL's DER signature into the raw form JOSE needs. No state is kept
 * between calls. A failed OpenSSL step ends the work with an empty result, and the unique_ptr
 * deleters free what was already made.
 */
#include "webpush/push_crypto.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>

#include <memory>

#include "tools/web/url_rules.hpp"
#include "util/encoding.hpp"
#include "util/text.hpp"
#include "webpush/vapid_keys.hpp"

namespace vessarin::remote::webpush {
namespace {

struct PushPkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PushPkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct PushParamBldFree {
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct PushParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
// BN_clear_free rather than BN_free: the number held here is a private scalar, and its memory is
// wiped before it is released.
struct PushBnFree {
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
struct PushKdfFree {
  void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
struct PushKdfTypeFree {
  void operator()(EVP_KDF* p) const { EVP_KDF_free(p); }
};
struct PushCipherCtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
struct PushMdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct PushSigFree {
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};

using PushPkey = std::unique_ptr<EVP_PKEY, PushPkeyFree>;

const unsigned char* push_bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* push_bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// A P-256 key from its parts: the public point alone (a peer), or the
// scalar with the point it gives (our own keys).
PushPkey push_key_from(std::string_view public_point, std::string_view scalar) {
  std::unique_ptr<OSSL_PARAM_BLD, PushParamBldFree> build(OSSL_PARAM_BLD_new());
  if (!build) return nullptr;
  // Declared out here because the builder keeps only a reference to the number: it must live until
  // OSSL_PARAM_BLD_to_param has copied it, past the end of the block that fills it.
  std::unique_ptr<BIGNUM, PushBnFree> priv;
  // OpenSSL's name for P-256. The length 0 passed with it below means the string is measured up to
  // its NUL.
  char group[] = "prime256v1";
  if (!OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0) ||
      !OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, public_point.data(),
                                        public_point.size())) {
    return nullptr;
  }
  if (!scalar.empty()) {
    priv.reset(BN_bin2bn(push_bytes(scalar), static_cast<int>(scalar.size()), nullptr));
    if (!priv || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get())) return nullptr;
  }
  std::unique_ptr<OSSL_PARAM, PushParamFree> params(OSSL_PARAM_BLD_to_param(build.get()));
  std::unique_ptr<EVP_PKEY_CTX, PushPkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
  EVP_PKEY* key = nullptr;
  // The selection must match the parameters pushed above: a key pair only when a scalar was given.
  const int selection = scalar.empty() ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR;
  if (EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) != 1) return nullptr;
  return PushPkey(key);
}

// Our own key from its 32-byte scalar; none when it is not a valid one.
PushPkey push_private_key(std::string_view scalar) {
  std::optional<std::string> point = vapid_public_of(scalar);
  if (!point) return nullptr;
  return push_key_from(*point, scalar);
}

// A browser's key: exactly an uncompressed point on the curve.
PushPkey push_peer_key(std::string_view point) {
  // The size is tested first, so front() never meets an empty view. 0x04 marks the uncompressed
  // form, x and y in full.
  if (point.size() != kVapidPublicBytes || point.front() != 0x04) return nullptr;
  PushPkey key = push_key_from(point, {});
  if (!key) return nullptr;
  // The key comes from outside, so the point is validated before our scalar is used with it; a
  // point off the curve could give away bits of that scalar.
  std::unique_ptr<EVP_PKEY_CTX, PushPkeyCtxFree> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return key;
}

// The raw ECDH secret, the 32-byte x coordinate of the shared point. It is not uniform enough to
// serve as a key, so it goes through HKDF first.
std::optional<std::string> push_ecdh(EVP_PKEY* own, EVP_PKEY* peer) {
  std::unique_ptr<EVP_PKEY_CTX, PushPkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.get(), peer, 1) != 1) {
    return std::nullopt;
  }
  std::size_t size = 0;
  // The call with a null buffer only asks for the size; the second one writes the secret.
  if (EVP_PKEY_derive(ctx.get(), nullptr, &size) != 1 || size != 32) return std::nullopt;
  std::string out(size, '\0');
  if (EVP_PKEY_derive(ctx.get(), push_bytes(out), &size) != 1 || size != 32) return std::nullopt;
  return out;
}

// One HKDF-SHA-256 step: extract (salt, input) or expand (key, info, size).
std::optional<std::string> push_hkdf(int mode, std::string_view key, std::string_view salt_or_info,
                                     std::size_t size) {
  std::unique_ptr<EVP_KDF, PushKdfTypeFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) return std::nullopt;
  std::unique_ptr<EVP_KDF_CTX, PushKdfFree> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return std::nullopt;
  char digest[] = "SHA256";
  OSSL_PARAM params[5];
  params[0] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[1] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
  params[2] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(key.data()), key.size());
  // The one argument fills the slot its mode reads: the salt for extract, the info for expand.
  params[3] = OSSL_PARAM_construct_octet_string(
      mode == EVP_KDF_HKDF_MODE_EXTRACT_ONLY ? OSSL_KDF_PARAM_SALT : OSSL_KDF_PARAM_INFO,
      const_cast<char*>(salt_or_info.data()), salt_or_info.size());
  params[4] = OSSL_PARAM_construct_end();
  std::string out(size, '\0');
  if (EVP_KDF_derive(ctx.get(), push_bytes(out), out.size(), params) != 1) return std::nullopt;
  return out;
}

// The salt comes first here, while push_hkdf takes the input first, hence the swap. The size is 32
// because extract yields exactly one SHA-256 hash.
std::optional<std::string> push_extract(std::string_view salt, std::string_view input) {
  return push_hkdf(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, input, salt, 32);
}
std::optional<std::string> push_expand(std::string_view prk, std::string_view info, std::size_t size) {
  return push_hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, prk, info, size);
}

// The closing NUL is part of the label that goes into the derivation, and a string_view of a
// literal leaves it out. "Content-Encoding: nonce" thus becomes 23 + 1 = 24 bytes; without the NUL
// the browser would derive other keys.
std::string push_label(std::string_view text) {
  std::string out(text);
  out.push_back('\0');
  return out;
}

// AES-128-GCM, returning the ciphertext with its 16-byte tag behind it. OpenSSL reads 16 bytes of
// key and 12 of nonce without being told their lengths, so the caller must pass exactly those
// sizes.
std::optional<std::string> push_seal(std::string_view key, std::string_view nonce, std::string_view plain) {
  std::unique_ptr<EVP_CIPHER_CTX, PushCipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex2(ctx.get(), EVP_aes_128_gcm(), push_bytes(key), push_bytes(nonce), nullptr) != 1) {
    return std::nullopt;
  }
  // GCM adds no padding, so the ciphertext is as long as the plain text: 6 bytes in give 6 + 16 =
  // 22 out.
  std::string out(plain.size() + 16, '\0');
  int written = 0;
  if (!plain.empty() && EVP_EncryptUpdate(ctx.get(), push_bytes(out), &written, push_bytes(plain),
                                          static_cast<int>(plain.size())) != 1) {
    return std::nullopt;
  }
  int tail = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), push_bytes(out) + written, &tail) != 1) return std::nullopt;
  if (static_cast<std::size_t>(written + tail) != plain.size()) return std::nullopt;
  // The tag exists only after EVP_EncryptFinal_ex, so it is fetched last and written right behind
  // the ciphertext.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, push_bytes(out) + plain.size()) != 1) {
    return std::nullopt;
  }
  return out;
}

// The signature in the DER form OpenSSL gives, as JOSE wants it: r || s,
// each 32 bytes big-endian.
std::optional<std::string> push_raw_signature(std::string_view der) {
  // d2i_ECDSA_SIG moves the pointer it is given, so it gets a local copy.
  const unsigned char* p = push_bytes(der);
  std::unique_ptr<ECDSA_SIG, PushSigFree> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
  if (!sig) return std::nullopt;
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  // r and s are only borrowed; `sig` owns them and must outlive their use below.
  ECDSA_SIG_get0(sig.get(), &r, &s);
  std::string out(64, '\0');
  // DER drops leading zero bytes, so a number may come out shorter than 32 bytes; the padded write
  // puts the zeros back and keeps s starting at byte 32.
  if (BN_bn2binpad(r, push_bytes(out), 32) != 32 || BN_bn2binpad(s, push_bytes(out) + 32, 32) != 32) {
    return std::nullopt;
  }
  return out;
}

// A JSON string literal of `text`: quote, backslash and control characters
// escaped, other bytes as they are.
std::string push_json_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and taken for control characters
  // below.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

// Returns the whole request body: header, then one sealed record. The same `ephemeral` for the
// same browser gives the same AES key and nonce, which GCM does not survive, so each one may serve
// a single message. `derivation`, when given, receives the intermediate values, and is left
// untouched on failure.
std::optional<std::string> encrypt_push_message(std::string_view payload, std::string_view ua_public,
                                                std::string_view auth, const PushEphemeral& ephemeral,
                                                PushDerivation* derivation) {
  if (auth.size() != 16 || ephemeral.salt.size() != kPushSaltBytes) return std::nullopt;
  PushPkey peer = push_peer_key(ua_public);
  std::optional<std::string> as_public = vapid_public_of(ephemeral.private_key);
  if (!peer || !as_public) return std::nullopt;
  PushPkey own = push_key_from(*as_public, ephemeral.private_key);
  if (!own) return std::nullopt;

  PushDerivation d;
  std::optional<std::string> secret = push_ecdh(own.get(), peer.get());
  if (!secret) return std::nullopt;
  d.shared_secret = std::move(*secret);
  // The order is fixed, the browser's key and then ours, since both sides must build the same
  // bytes. With 65-byte points that makes 14 + 65 + 65 = 144.
  std::string key_info = push_label("WebPush: info");
  key_info.append(ua_public);
  key_info.append(*as_public);
  // The first round salts the ECDH secret with the subscription's auth secret, so the two public
  // keys and the shared point alone do not yield the message keys. The second round mixes in the
  // message's salt.
  std::optional<std::string> prk_key = push_extract(auth, d.shared_secret);
  std::optional<std::string> ikm = prk_key ? push_expand(*prk_key, key_info, 32) : std::nullopt;
  std::optional<std::string> prk = ikm ? push_extract(ephemeral.salt, *ikm) : std::nullopt;
  std::optional<std::string> cek = prk ? push_expand(*prk, push_label("Content-Encoding: aes128gcm"), 16) : std::nullopt;
  std::optional<std::string> nonce = prk ? push_expand(*prk, push_label("Content-Encoding: nonce"), 12) : std::nullopt;
  // An earlier failure leaves every later value empty, so testing these two also vouches for
  // prk_key, ikm and prk, which are dereferenced further down.
  if (!cek || !nonce) return std::nullopt;

  std::string plain(payload);
  // The delimiter that marks the last record, with no padding after it; the browser strips it
  // after decrypting. A 5-byte payload is sealed as 6 bytes.
  plain.push_back('\x02');
  std::optional<std::string> sealed = push_seal(*cek, *nonce, plain);
  OPENSSL_cleanse(plain.data(), plain.size());
  if (!sealed) return std::nullopt;

  std::string body;
  body.reserve(kPushHeaderBytes + sealed->size());
  body.append(ephemeral.salt);
  // The record size as four bytes, highest first: 4096 would be written 00 00 10 00.
  for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<char>((kPushRecordSize >> shift) & 0xff));
  // The length of the key that follows, in one byte; the browser reads our public key from here to
  // repeat the key agreement.
  body.push_back(static_cast<char>(kVapidPublicBytes));
  body.append(*as_public);
  body.append(*sealed);

  d.prk_key = std::move(*prk_key);
  d.ikm = std::move(*ikm);
  d.prk = std::move(*prk);
  d.cek = std::move(*cek);
  d.nonce = std::move(*nonce);
  if (derivation != nullptr) {
    *derivation = std::move(d);
  } else {
    // Nobody asked for the intermediate values, so they are wiped before their memory is released.
    for (std::string* s : {&d.shared_secret, &d.prk_key, &d.ikm, &d.prk, &d.cek, &d.nonce}) {
      OPENSSL_cleanse(s->data(), s->size());
    }
  }
  return body;
}

// Borrows the VAPID generator because both are P-256 key pairs. Only the scalar is kept;
// encrypt_push_message works the public point out again.
std::optional<PushEphemeral> new_push_ephemeral() {
  Result<VapidKeys> keys = generate_vapid_keys();
  if (!keys) return std::nullopt;
  return PushEphemeral{std::move(keys.value().private_key), encoding::random_bytes(kPushSaltBytes)};
}

// `expires` is written as a bare number, as JWT wants it, in seconds since the epoch; the two
// strings are escaped, so a quote in them cannot break the JSON.
std::string vapid_claims_text(std::string_view audience, std::int64_t expires, std::string_view subject) {
  return "{\"aud\":" + push_json_string(audience) + ",\"exp\":" + std::to_string(expires) +
         ",\"sub\":" + push_json_string(subject) + "}";
}

std::optional<std::string> vapid_token(std::string_view private_key, std::string_view audience, std::int64_t expires,
                                       std::string_view subject) {
  PushPkey key = push_private_key(private_key);
  if (!key) return std::nullopt;
  // The signature covers these exact bytes, both encoded parts and the dot, so the same string
  // must open the returned token.
  const std::string signing_input = encoding::base64url_encode(R"({"typ":"JWT","alg":"ES256"})") + "." +
                                    encoding::base64url_encode(vapid_claims_text(audience, expires, subject));
  std::unique_ptr<EVP_MD_CTX, PushMdCtxFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestSignInit_ex(md.get(), nullptr, "SHA256", nullptr, nullptr, key.get(), nullptr) != 1) {
    return std::nullopt;
  }
  std::size_t size = 0;
  // This first call gives only an upper bound, since a DER signature varies in length. The second
  // call sets the true size, and the resize drops the unused tail: a buffer of 72 may end up as 70
  // or 71.
  if (EVP_DigestSign(md.get(), nullptr, &size, push_bytes(signing_input), signing_input.size()) != 1) {
    return std::nullopt;
  }
  std::string der(size, '\0');
  if (EVP_DigestSign(md.get(), push_bytes(der), &size, push_bytes(signing_input), signing_input.size()) != 1) {
    return std::nullopt;
  }
  der.resize(size);
  std::optional<std::string> raw = push_raw_signature(der);
  if (!raw) return std::nullopt;
  return signing_input + "." + encoding::base64url_encode(*raw);
}

// The audience is the scheme and host of the endpoint; its path, which differs between
// subscriptions, stays out. The host is lower-cased, so Push.Example and push.example give the
// same audience.
std::optional<std::string> push_audience(std::string_view endpoint) {
  Result<tools::web::ParsedUrl> url = tools::web::parse_url(endpoint);
  if (!url || url.value().host.empty()) return std::nullopt;
  return url.value().scheme + "://" + text::to_lower_ascii(url.value().host);
}

}  // namespace vessarin::remote::webpush
