// Our push messages and VAPID tokens against independent implementations run
// by node: npm http_ece must decrypt each message to its payload and, given
// the same ephemeral key, salt and record size, encrypt it to exactly our
// bytes; npm jose must accept our token and refuse the DER-signed form.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/peers.hpp"
#include "support/test_env.hpp"
#include "util/encoding.hpp"
#include "webpush/push_crypto.hpp"
#include "webpush/vapid_keys.hpp"

namespace vessarin::remote::webpush {
namespace {

namespace stdfs = std::filesystem;

// Sends the input as JSON to the node script's stdin and reads its answer as JSON from stdout.
// Failures are recorded with EXPECT, since ASSERT works only in functions that return void. A run
// that could not be carried out gives a null value and unreadable output gives a discarded one;
// the caller's is_object check stops on both.
Json web_push_peer_run(const Json& input) {
  platform::ProcessSpec spec;
  spec.argv = {"node", (testing::source_dir() / "companion/tests/webpush/web_push_peer.mjs").string(),
               testing::npm_dir().string()};
  spec.stdin_payload = input.dump();
  spec.timeout = std::chrono::seconds(120);
  auto run = platform::run_process(spec);
  EXPECT_TRUE(run.ok());
  if (!run.ok()) return Json();
  EXPECT_TRUE(run->success()) << run->stderr_text;
  // The false argument turns parse exceptions off, so bad output reaches the check below, which
  // shows its first 500 bytes.
  Json parsed = Json::parse(run->stdout_text, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << run->stdout_text.substr(0, 500);
  return parsed;
}

TEST(WebPushPeer, HttpEceAndJoseAgreeWithOurMessagesAndToken) {
  REQUIRE_PEER("node");
  for (const char* package : {"http_ece", "jose"}) {
    if (!stdfs::exists(testing::npm_dir() / package)) PEER_UNAVAILABLE(std::string(package) + " is missing; run scripts/deps");
  }
  // The push encryption uses P-256 key pairs just as VAPID does, so the same generator also makes
  // the subscribing browser's pair.
  auto browser = generate_vapid_keys();
  auto vapid = generate_vapid_keys();
  ASSERT_TRUE(browser && vapid);
  const std::string auth = encoding::random_bytes(16);

  std::vector<std::string> payloads = {"", "x", std::string(200, 'p'), std::string(3993, '\0')};
  // Byte i is i * 7 + 3 modulo 256: 3, 10, 17, up to 255 at i = 36, then 6. As 7 is odd, each run
  // of 256 bytes holds every byte value once, zero included, so text handling that stops at a zero
  // byte would show up.
  for (std::size_t i = 0; i < payloads[3].size(); ++i) payloads[3][i] = static_cast<char>(i * 7 + 3);
  std::vector<std::string> bodies;
  Json messages = Json::array();
  for (const std::string& payload : payloads) {
    std::optional<PushEphemeral> ephemeral = new_push_ephemeral();
    ASSERT_TRUE(ephemeral);
    std::optional<std::string> body = encrypt_push_message(payload, browser->public_key, auth, *ephemeral);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->size(), kPushHeaderBytes + payload.size() + kPushOverheadBytes);
    bodies.push_back(*body);
    // Raw bytes are not valid UTF-8 in general and dump() would throw on them, so each field
    // travels as base64url. Without the ephemeral key and salt the peer could not arrive at the
    // same ciphertext.
    messages.push_back({{"payload", encoding::base64url_encode(payload)},
                        {"body", encoding::base64url_encode(*body)},
                        {"browser_private", encoding::base64url_encode(browser->private_key)},
                        {"auth", encoding::base64url_encode(auth)},
                        {"ephemeral_private", encoding::base64url_encode(ephemeral->private_key)},
                        {"salt", encoding::base64url_encode(ephemeral->salt)}});
  }
  // A fixed time keeps the claims the same on each run: the expiry is 1766043200, 12 hours later.
  const std::int64_t signed_at = 1'766'000'000;
  const std::int64_t expires = signed_at + 43200;
  std::optional<std::string> token =
      vapid_token(vapid->private_key, "https://push.example.net", expires, "mailto:push@example.com");
  ASSERT_TRUE(token);
  Json input = {{"messages", messages},
                {"jwt",
                 {{"token", *token},
                  {"public_key", encoding::base64url_encode(vapid->public_key)},
                  {"private_key", encoding::base64url_encode(vapid->private_key)},
                  {"signed_at", signed_at}}}};

  Json out = web_push_peer_run(input);
  ASSERT_TRUE(out.is_object());
  // Must be fatal: with fewer messages the loop would index missing entries and throw when reading
  // them as strings.
  ASSERT_EQ(out["messages"].size(), payloads.size());
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    EXPECT_EQ(encoding::base64url_decode_unpadded(out["messages"][i]["decrypted"].get<std::string>()), payloads[i])
        << payloads[i].size() << " bytes";
    EXPECT_EQ(out["messages"][i]["encrypted"].get<std::string>(), encoding::base64url_encode(bodies[i]))
        << payloads[i].size() << " bytes";
  }
  EXPECT_TRUE(out["ours"]["ok"].get<bool>()) << out["ours"].dump();
  EXPECT_EQ(out["ours"]["header"], Json::parse(R"({"typ":"JWT","alg":"ES256"})"));
  EXPECT_EQ(out["ours"]["claims"]["aud"], "https://push.example.net");
  EXPECT_EQ(out["ours"]["claims"]["exp"], expires);
  EXPECT_EQ(out["ours"]["claims"]["sub"], "mailto:push@example.com");
  EXPECT_FALSE(out["der"]["ok"].get<bool>()) << out["der"].dump();
}

}  // namespace
}  // namespace vessarin::remote::webpush
