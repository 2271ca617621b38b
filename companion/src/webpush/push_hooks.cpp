#include "webpush/push_hooks.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <system_error>
#include <utility>

#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::remote::webpush {

namespace {

constexpr std::string_view kPushEllipsis = "\u2026";

// The first `keep` bytes of `text` (back to a character boundary) and "…",
// or the whole text when it is no longer.
std::string push_cut(const std::string& text, std::size_t keep) {
  if (keep >= text.size()) return text;
  std::string out = text.substr(0, text::floor_char_boundary(text, keep));
  out += kPushEllipsis;
  return out;
}

// The longest cut of `text` whose payload fits, by `render`, which gives the
// payload for a candidate text; none when even the bare "…" does not fit.
// A longer cut never gives a shorter payload, so the search halves.
std::optional<std::string> push_longest_fit(const std::string& text,
                                            const std::function<std::string(const std::string&)>& render) {
  std::string whole = render(text);
  if (whole.size() <= kMaxPushPayloadBytes) return whole;
  if (render(push_cut(text, 0)).size() > kMaxPushPayloadBytes) return std::nullopt;
  std::size_t lo = 0;  // fits
  std::size_t hi = text.size();  // does not fit
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (render(push_cut(text, mid)).size() <= kMaxPushPayloadBytes) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return render(push_cut(text, lo));
}

std::string push_render_notify(const std::string& title, const std::string& body) {
  Json out = Json::object();
  out["title"] = title;
  out["body"] = body;
  return json::dump_compact(out);
}

struct PushAskText {
  std::string title;
  std::string body;
  std::string id;
  std::vector<std::string> options;
  std::string token;
};

std::string push_render_ask(const PushAskText& ask, std::size_t option_count) {
  Json options = Json::array();
  for (std::size_t i = 0; i < option_count && i < ask.options.size(); ++i) options.push_back(ask.options[i]);
  Json inner = Json::object();
  inner["id"] = ask.id;
  inner["options"] = std::move(options);
  inner["token"] = ask.token;
  Json out = Json::object();
  out["title"] = ask.title;
  out["body"] = ask.body;
  out["ask"] = std::move(inner);
  return json::dump_compact(out);
}

// A text as it can go into a payload: invalid UTF-8 replaced, and anything
// beyond one payload's size cut off at once, as it could never fit (the
// cuts below then work on a few kilobytes, whatever a run sent).
std::string push_text(std::string_view raw) {
  std::string out = text::lossy_utf8(raw);
  if (out.size() > kMaxPushPayloadBytes) out = push_cut(out, kMaxPushPayloadBytes);
  return out;
}

}  // namespace

bool wants_push_category(const NotificationPreferences& away, std::uint8_t category) {
  switch (category) {
    case kPushAsks: return away.asks;
    case kPushCompletion: return away.completion;
    case kPushFailures: return away.failures;
    case kPushAttention: return away.attention;
    case kPushEverySubscription: return true;
    default: return false;
  }
}

std::string notify_payload(std::string_view title_in, std::string_view body_in) {
  const std::string title = push_text(title_in);
  const std::string body = push_text(body_in);
  if (auto fitted = push_longest_fit(body, [&](const std::string& b) { return push_render_notify(title, b); })) {
    return *fitted;
  }
  const std::string no_body = push_cut(body, 0);
  if (auto fitted = push_longest_fit(title, [&](const std::string& t) { return push_render_notify(t, no_body); })) {
    return *fitted;
  }
  return push_render_notify(push_cut(title, 0), no_body);
}

std::optional<std::string> ask_payload(std::string_view title, std::string_view body, std::string_view id,
                                       const std::vector<std::string>& options, std::string_view token) {
  PushAskText ask;
  ask.title = push_text(title);
  ask.body = push_text(body);
  ask.id = push_text(id);
  // The options' own bytes, which alone must fit: counts whose options are
  // longer than a payload are never rendered.
  std::vector<std::size_t> option_bytes{0};
  for (const std::string& option : options) {
    ask.options.push_back(push_text(option));
    option_bytes.push_back(option_bytes.back() + ask.options.back().size());
  }
  ask.token = push_text(token);

  // The body gives way first, with every option kept.
  std::size_t count = ask.options.size();
  auto with_body = [&](const std::string& b) {
    PushAskText candidate = ask;
    candidate.body = b;
    return push_render_ask(candidate, count);
  };
  if (option_bytes[count] <= kMaxPushPayloadBytes) {
    if (auto fitted = push_longest_fit(ask.body, with_body)) return fitted;
  }
  // Then the options beyond the first two, from the last; the body then
  // takes back what room they leave.
  const std::string full_body = ask.body;
  ask.body = push_cut(full_body, 0);
  const std::size_t least = std::min<std::size_t>(2, ask.options.size());
  while (count > least && option_bytes[count] > kMaxPushPayloadBytes) --count;
  while (count > least && push_render_ask(ask, count).size() > kMaxPushPayloadBytes) --count;
  if (push_render_ask(ask, count).size() <= kMaxPushPayloadBytes) {
    ask.body = full_body;
    return push_longest_fit(ask.body, with_body);
  }
  // Last the title, with the body cut to nothing.
  return push_longest_fit(ask.title, [&](const std::string& t) {
    PushAskText candidate = ask;
    candidate.title = t;
    return push_render_ask(candidate, count);
  });
}

std::string cancel_payload(std::string_view id) {
  Json inner = Json::object();
  inner["id"] = text::lossy_utf8(id);
  Json out = Json::object();
  out["cancel"] = std::move(inner);
  return json::dump_compact(out);
}

PhonePushHooks::PhonePushHooks(PhonePushHooksSetup setup) : setup_(std::move(setup)) {}

PhonePushHooks::~PhonePushHooks() {
  std::list<Running> running;
  {
    std::lock_guard lock(mu_);
    running.swap(running_);
  }
  // Each thread joins as the list goes.
}

void PhonePushHooks::notify_phone(std::uint8_t category, std::string_view title, std::string_view body,
                                  bool synchronous) {
  dispatch_web_push(notify_payload(title, body), kNotifyTtlSeconds, category, synchronous);
}

void PhonePushHooks::notify_phone_ask(std::string_view title, std::string_view body, std::string_view id,
                                      const std::vector<std::string>& options) {
  const std::string token = new_ask_token();
  // The new ask replaces any earlier one, also when it has to go out without
  // its buttons: only the latest question can be answered.
  if (setup_.pending_ask) setup_.pending_ask->set(PendingAsk{std::string(id), token});
  std::optional<std::string> payload = ask_payload(title, body, id, options, token);
  if (!payload) payload = notify_payload(title, body);
  dispatch_web_push(std::move(*payload), kAskTtlSeconds, kPushAsks, false);
}

void PhonePushHooks::withdraw_phone_ask(std::string_view id) {
  if (setup_.pending_ask) setup_.pending_ask->withdraw(id);
  dispatch_web_push(cancel_payload(id), kAskTtlSeconds, kPushEverySubscription, false);
}

void PhonePushHooks::dispatch_web_push(std::string payload, std::uint64_t ttl_seconds, std::uint8_t category,
                                       bool synchronous) {
  if (!setup_.store) return;
  Store now = setup_.store->snapshot();
  // Pushes are off (no key pair this start): nothing can be signed.
  if (now.vapid_priv.empty() || now.vapid_pub.empty()) return;
  std::vector<Subscription> chosen;
  for (Subscription& sub : now.subs) {
    if (wants_push_category(sub.away, category)) chosen.push_back(std::move(sub));
  }
  if (chosen.empty()) return;
  PushJob job;
  job.vapid_private = std::move(now.vapid_priv);
  job.subscriptions = std::move(chosen);
  job.payload = std::move(payload);
  job.store = setup_.store;
  job.pending_ask = setup_.pending_ask;
  job.ttl_seconds = ttl_seconds;
  {
    std::lock_guard lock(mu_);
    ++jobs_;
  }
  if (synchronous) {
    send_web_push(job, setup_.environment);
    return;
  }
  run_in_background(std::move(job));
}

void PhonePushHooks::run_in_background(PushJob job) {
  std::lock_guard lock(mu_);
  for (auto it = running_.begin(); it != running_.end();) {
    it = it->done->load() ? running_.erase(it) : std::next(it);
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::jthread thread([job = std::move(job), environment = setup_.environment, done] {
      send_web_push(job, environment);
      done->store(true);
    });
    ++threads_;
    running_.push_back(Running{std::move(done), std::move(thread)});
  } catch (const std::system_error&) {
    // No thread to be had: the push is dropped rather than making its
    // sender wait for a phone.
  }
}

std::uint64_t PhonePushHooks::jobs_made() const {
  std::lock_guard lock(mu_);
  return jobs_;
}

std::uint64_t PhonePushHooks::threads_started() const {
  std::lock_guard lock(mu_);
  return threads_;
}

void PhonePushHooksNotify::push(agent::phone_notify::PhoneCategory category, const std::string& title,
                                const std::string& body, bool wait) const {
  hooks_->notify_phone(static_cast<std::uint8_t>(category), title, body, wait);
}

}  // namespace vessarin::remote::webpush
