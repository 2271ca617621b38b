// The push message and VAPID token against the published Web Push and VAPID
// examples, and the inputs that must never produce a message.
#include "webpush/push_crypto.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <gtest/gtest.h>

#include <string>

#include "util/encoding.hpp"
#include "webpush/vapid_keys.hpp"

namespace vessarin::remote::webpush {
namespace {

std::string crypto_test_b64(std::string_view text) {
  std::optional<std::string> bytes = encoding::base64url_decode_unpadded(text);
  EXPECT_TRUE(bytes) << text;
  return bytes.value_or("");
}

// The worked example of the Web Push encryption standard.
struct PushVector {
  std::string plaintext = "When I grow up, I want to be a watermelon";
  std::string as_private = crypto_test_b64("yfWPiYE-n46HLnH0KqZOF1fJJU3MYrct3AELtAQ-oRw");
  std::string as_public = crypto_test_b64(
      "BP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8wEqKK6PBru3jl7A8");
  std::string ua_public = crypto_test_b64(
      "BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIAiw4");
  std::string salt = crypto_test_b64("DGv6ra1nlYgDCS1FRnbzlw");
  std::string auth = crypto_test_b64("BTBZMqHH6r4Tts7J_aSIgg");
};

TEST(PushMessage, MatchesThePublishedExampleByteForByte) {
  PushVector v;
  PushDerivation d;
  std::optional<std::string> body =
      encrypt_push_message(v.plaintext, v.ua_public, v.auth, PushEphemeral{v.as_private, v.salt}, &d);
  ASSERT_TRUE(body);
  EXPECT_EQ(encoding::base64url_encode(d.shared_secret), "kyrL1jIIOHEzg3sM2ZWRHDRB62YACZhhSlknJ672kSs");
  EXPECT_EQ(encoding::base64url_encode(d.prk_key), "Snr3JMxaHVDXHWJn5wdC52WjpCtd2EIEGBykDcZW32k");
  EXPECT_EQ(encoding::base64url_encode(d.ikm), "S4lYMb_L0FxCeq0WhDx813KgSYqU26kOyzWUdsXYyrg");
  EXPECT_EQ(encoding::base64url_encode(d.prk), "09_eUZGrsvxChDCGRCdkLiDXrReGOEVeSCdCcPBSJSc");
  EXPECT_EQ(encoding::base64url_encode(d.cek), "oIhVW04MRdy2XN9CiKLxTg");
  EXPECT_EQ(encoding::base64url_encode(d.nonce), "4h_95klXJ5E_qnoN");
  EXPECT_EQ(encoding::base64url_encode(*body),
            "DGv6ra1nlYgDCS1FRnbzlwAAEABBBP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8wEqKK6PBr"
            "u3jl7A_yl95bQpu6cVPTpK4Mqgkf1CXztLVBSt2Ks3oZwbuwXPXLWyouBWLVWGNWQexSgSxsj_Qulcy4a-fN");
}

// AES-128-GCM open, as a receiver does once it has the key and nonce.
std::optional<std::string> crypto_test_open(std::string_view key, std::string_view nonce, std::string_view sealed) {
  if (sealed.size() < 16) return std::nullopt;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* n = reinterpret_cast<const unsigned char*>(nonce.data());
  std::string out(sealed.size() - 16, '\0');
  int len = 0;
  int tail = 0;
  std::string tag(sealed.substr(sealed.size() - 16));
  bool ok = EVP_DecryptInit_ex2(ctx, EVP_aes_128_gcm(), k, n, nullptr) == 1 &&
            EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                              reinterpret_cast<const unsigned char*>(sealed.data()), static_cast<int>(out.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return out;
}

TEST(PushMessage, ATwentyFourBytePayloadMakesOneRecordOf127Bytes) {
  auto ua = generate_vapid_keys();
  ASSERT_TRUE(ua);
  std::optional<PushEphemeral> ephemeral = new_push_ephemeral();
  ASSERT_TRUE(ephemeral);
  const std::string payload = R"({"title":"T","body":"B"})";
  ASSERT_EQ(payload.size(), 24u);
  PushDerivation d;
  std::optional<std::string> body =
      encrypt_push_message(payload, ua->public_key, encoding::random_bytes(16), *ephemeral, &d);
  ASSERT_TRUE(body);
  ASSERT_EQ(body->size(), 127u);
  EXPECT_EQ(body->substr(0, 16), ephemeral->salt);
  EXPECT_EQ(body->substr(16, 5), std::string("\x00\x00\x10\x00\x41", 5));
  EXPECT_EQ(body->substr(21, 65), *vapid_public_of(ephemeral->private_key));
  EXPECT_EQ(crypto_test_open(d.cek, d.nonce, body->substr(86)), payload + "\x02");
}

TEST(PushMessage, RefusesKeysThatCannotBeUsed) {
  PushVector v;
  std::string off_curve = v.ua_public;
  off_curve[64] = static_cast<char>(off_curve[64] ^ 1);
  std::string compressed_tag = v.ua_public;
  compressed_tag[0] = '\x06';
  struct Case {
    const char* name;
    std::string ua_public, auth, scalar, salt;
  } cases[] = {
      {"auth of 12 bytes", v.ua_public, v.auth.substr(0, 12), v.as_private, v.salt},
      {"p256dh of 64 bytes", v.ua_public.substr(0, 64), v.auth, v.as_private, v.salt},
      {"p256dh off the curve", off_curve, v.auth, v.as_private, v.salt},
      {"p256dh not uncompressed", compressed_tag, v.auth, v.as_private, v.salt},
      {"zero scalar", v.ua_public, v.auth, std::string(32, '\0'), v.salt},
      {"scalar above the order", v.ua_public, v.auth, std::string(32, '\xff'), v.salt},
      {"short salt", v.ua_public, v.auth, v.as_private, v.salt.substr(0, 15)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(encrypt_push_message(v.plaintext, c.ua_public, c.auth, PushEphemeral{c.scalar, c.salt})) << c.name;
  }
}

// Verifies an r || s signature over `input` with the 65-byte public point.
bool crypto_test_verify(std::string_view point, std::string_view input, std::string_view raw) {
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  char group[] = "prime256v1";
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, group, 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  bool ok = EVP_PKEY_fromdata_init(ctx) == 1 && EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
  ECDSA_SIG* sig = ECDSA_SIG_new();
  const auto* r = reinterpret_cast<const unsigned char*>(raw.data());
  ECDSA_SIG_set0(sig, BN_bin2bn(r, 32, nullptr), BN_bin2bn(r + 32, 32, nullptr));
  unsigned char* der = nullptr;
  const int der_size = i2d_ECDSA_SIG(sig, &der);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ok = ok && der_size > 0 && EVP_DigestVerifyInit_ex(md, nullptr, "SHA256", nullptr, nullptr, key, nullptr) == 1 &&
       EVP_DigestVerify(md, der, static_cast<std::size_t>(der_size),
                        reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
  EVP_MD_CTX_free(md);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  EVP_PKEY_free(key);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  return ok;
}

TEST(VapidToken, HasTheExampleHeaderAndClaimsAndARawSignature) {
  auto keys = generate_vapid_keys();
  ASSERT_TRUE(keys);
  std::optional<std::string> token =
      vapid_token(keys->private_key, "https://push.example.net", 1453523768, "mailto:push@example.com");
  ASSERT_TRUE(token);
  const std::size_t first = token->find('.');
  const std::size_t second = token->find('.', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(token->substr(0, first), "eyJ0eXAiOiJKV1QiLCJhbGciOiJFUzI1NiJ9");
  EXPECT_EQ(token->substr(first + 1, second - first - 1),
            "eyJhdWQiOiJodHRwczovL3B1c2guZXhhbXBsZS5uZXQiLCJleHAiOjE0NTM1MjM3NjgsInN1YiI6Im1haWx0bzpwdXNoQGV4YW1wbGUuY29tIn0");
  std::optional<std::string> raw = encoding::base64url_decode_unpadded(token->substr(second + 1));
  ASSERT_TRUE(raw);
  ASSERT_EQ(raw->size(), 64u);
  EXPECT_TRUE(crypto_test_verify(keys->public_key, token->substr(0, second), *raw));
  EXPECT_FALSE(crypto_test_verify(keys->public_key, token->substr(0, second) + "x", *raw));
}

TEST(VapidToken, RefusesAKeyThatIsNotAScalar) {
  EXPECT_FALSE(vapid_token(std::string(31, '\x01'), "https://a.example", 1, "mailto:a@b.example"));
  EXPECT_FALSE(vapid_token(std::string(32, '\0'), "https://a.example", 1, "mailto:a@b.example"));
}

TEST(VapidToken, ClaimsEscapeWhatJsonNeeds) {
  EXPECT_EQ(vapid_claims_text("https://a\"b", 7, "mailto:x\\y\n"),
            R"({"aud":"https://a\"b","exp":7,"sub":"mailto:x\\y\u000a"})");
}

TEST(PushAudience, IsSchemeAndHostOnly) {
  struct Case {
    const char* endpoint;
    std::optional<std::string> audience;
  } cases[] = {
      {"https://push.example.net:8443/wpush/v2/abc?x=1", "https://push.example.net"},
      {"https://127.0.0.1:4433/push/a", "https://127.0.0.1"},
      {"https://Push.Example.NET/x", "https://push.example.net"},
      {"https://", std::nullopt},
      {"file:///tmp/x", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(push_audience(c.endpoint), c.audience) << c.endpoint;
}

}  // namespace
}  // namespace vessarin::remote::webpush
