#include "webpush/push_routes.hpp"

#include <nlohmann/json.hpp>

#include "phone/json_body.hpp"
#include "phone/remote_devices.hpp"
#include "webpush/push_store.hpp"

namespace vessarin::remote::webpush {
namespace {

mod::HttpResponse push_vapid_reply(const PushStore& store) {
  mod::HttpResponse r;
  r.status = 200;
  r.headers.emplace_back("Content-Type", "application/json");
  r.headers.emplace_back("Cache-Control", "no-store");
  // Unpadded base64url needs no escaping inside a JSON string.
  r.body = "{\"key\":\"" + vapid_public_key(store) + "\"}";
  return r;
}

mod::HttpResponse push_subscribe_reply(PushStore& store, const mod::HttpRequest& request) {
  if (vapid_public_key(store).empty()) return mod::empty_response(503);
  Json body;
  if (auto refusal = mod::read_json_body(request, body)) return std::move(*refusal);
  std::optional<Subscription> sub = parse_push_subscription(body);
  if (!sub) return mod::empty_response(400);
  if (!upsert_push_subscription(store, std::move(*sub))) return mod::empty_response(503);
  return mod::empty_response(204);
}

mod::HttpResponse push_answer_reply(PendingPhoneAsk& pending, const PushAnswerSink& answer,
                                    const mod::HttpRequest& request) {
  Json body;
  if (auto refusal = mod::read_json_body(request, body)) return std::move(*refusal);
  auto record = json::Record::of(body, "push answer");
  if (!record) return mod::json_body_mismatch(record.error().message);
  auto id = record->required<std::string>("id");
  if (!id) return mod::json_body_mismatch(id.error().message);
  auto token = record->required<std::string>("token");
  if (!token) return mod::json_body_mismatch(token.error().message);
  auto text = record->required<std::string>("text");
  if (!text) return mod::json_body_mismatch(text.error().message);
  if (!pending.take_matching(*id, *token)) return mod::empty_response(401);
  // The token is used up either way: a run that no longer waits cannot be
  // answered later with it.
  const bool taken = answer(remote::client::Answer{std::move(*id), std::move(*text)});
  return mod::empty_response(taken ? 204 : 409);
}

}  // namespace

void add_push_routes(mod::Router& router, const PushRouteArgs& args) {
  if (!args.store) return;
  router.add("/push/vapid", "GET", [store = args.store](const mod::HttpRequest&, const mod::PathParams&) {
    return push_vapid_reply(*store);
  });
  if (args.devices) {
    router.add("/push/subscribe", "POST",
               mod::require_paired_device(args.devices, false,
                                          [store = args.store](const mod::HttpRequest& request, const mod::PathParams&) {
                                            return push_subscribe_reply(*store, request);
                                          }));
  }
  // Public: the one-time ask token is the request's credential (a service
  // worker answering from the lock screen has no device token).
  if (args.pending_ask && args.answer) {
    router.add("/push/answer", "POST",
               [pending = args.pending_ask, answer = args.answer](const mod::HttpRequest& request,
                                                                  const mod::PathParams&) {
                 return push_answer_reply(*pending, answer, request);
               });
  }
}

}  // namespace vessarin::remote::webpush
