// One subscription's share of a push: a fresh ephemeral key and salt, the key
// agreement and derivation, the encryption of a notification-sized payload
// and the VAPID signature. Aim: well under a millisecond.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "util/encoding.hpp"
#include "webpush/push_crypto.hpp"
#include "webpush/vapid_keys.hpp"

namespace {

namespace webpush = vessarin::remote::webpush;

void BM_WebPushOneSubscription(benchmark::State& state) {
  const webpush::VapidKeys browser = webpush::generate_vapid_keys().value();
  const webpush::VapidKeys vapid = webpush::generate_vapid_keys().value();
  const std::string auth = vessarin::encoding::random_bytes(16);
  const std::string payload =
      R"({"title":"Run finished","body":"The refactor of the parser is done: 14 files changed, tests green."})";
  for (auto _ : state) {
    std::optional<webpush::PushEphemeral> ephemeral = webpush::new_push_ephemeral();
    std::optional<std::string> body = webpush::encrypt_push_message(payload, browser.public_key, auth, *ephemeral);
    std::optional<std::string> token = webpush::vapid_token(vapid.private_key, "https://fcm.googleapis.com",
                                                            1'766'043'200, "mailto:push@vessarin.invalid");
    benchmark::DoNotOptimize(body);
    benchmark::DoNotOptimize(token);
  }
}
BENCHMARK(BM_WebPushOneSubscription)->Unit(benchmark::kMicrosecond);

}  // namespace
