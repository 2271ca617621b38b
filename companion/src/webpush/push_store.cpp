/*
 * Keeps the web push state on disk, in the secret store and in memory, and hands it to concurrent
 * callers. At start-up load_push_store joins the public half and the subscriptions from the file
 * with the private half, then returns both shared handles. Where it cannot go on, push_off returns
 * a store with an empty public key, which is the mark upsert_push_subscription tests. Later
 * changes edit the list and write the file under one hold of the store's mutex, so the file
 * follows the order of the changes. The pending ask has a mutex of its own and is not written to
 * the file.
 */
#include "webpush/push_store.hpp"

#include <openssl/crypto.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>

#include "credentials/secret_store.hpp"
#include "util/encoding.hpp"
#include "util/fs.hpp"
#include "util/notice_sink.hpp"
#include "webpush/vapid_keys.hpp"

namespace vessarin::remote::webpush {
namespace {

// These are sizes after decoding: 65 bytes arrive as 87 characters of unpadded base64url, 16 bytes
// as 22.
constexpr std::size_t kPushP256dhBytes = 65;
constexpr std::size_t kPushAuthBytes = 16;
constexpr std::size_t kPushAskTokenBytes = 16;
constexpr std::size_t kPushFileLimit = 4 * 1024 * 1024;

// The order must match the pointers in push_preference_field: one index picks both the JSON key
// and the field, in the file's reader, its writer and the phone's parser. A name out of step would
// swap two preferences without any error.
constexpr const char* kPushPreferenceKeys[] = {"asks", "failures", "attention", "completion"};

// The pointer leads into `p` and lives no longer than it does. `i` is not checked, so callers loop
// over kPushPreferenceKeys.
bool* push_preference_field(NotificationPreferences& p, std::size_t i) {
  bool* fields[] = {&p.asks, &p.failures, &p.attention, &p.completion};
  return fields[i];
}

// Constant-time equality of two texts; a length difference is not hidden
// (the lengths are fixed and public).
bool push_texts_equal(std::string_view a, std::string_view b) {
  // The size test has to come first: CRYPTO_memcmp reads a.size() bytes from both sides and would
  // run past a shorter `b`.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Strict, unlike parse_push_subscription: the first field that cannot be read ends the entry with
// an error instead of a default.
Result<Subscription> push_file_subscription(const Json& entry) {
  auto record = json::Record::of(entry, "webpush.json subscription");
  if (!record) return std::move(record).error();
  Subscription sub;
  auto endpoint = record->required<std::string>("endpoint");
  if (!endpoint) return std::move(endpoint).error();
  auto p256dh = record->required<std::string>("p256dh");
  if (!p256dh) return std::move(p256dh).error();
  auto auth = record->required<std::string>("auth");
  if (!auth) return std::move(auth).error();
  sub.endpoint = std::move(*endpoint);
  sub.p256dh = std::move(*p256dh);
  sub.auth = std::move(*auth);
  auto away = record->optional_object("away");
  if (!away) return std::move(away).error();
  // A null pointer means the entry has no "away"; the defaults in `sub.away` then stand, all true.
  if (*away != nullptr) {
    auto prefs = json::Record::of(**away, "webpush.json away");
    if (!prefs) return std::move(prefs).error();
    for (std::size_t i = 0; i < std::size(kPushPreferenceKeys); ++i) {
      // An absent flag becomes true, so {"asks": false} turns off asks and leaves the other three
      // on.
      auto flag = prefs->optional<bool>(kPushPreferenceKeys[i]);
      if (!flag) return std::move(flag).error();
      *push_preference_field(sub.away, i) = flag->value_or(true);
    }
  }
  return sub;
}

// Web push is off for this start: no key, no file.
PushHandles push_off(PushHandles out, const NoticeSink& notices, const std::string& why) {
  // `out` already carries the pending ask, so callers get both handles even now. With no path in
  // the store, later saves succeed without touching the file on disk.
  notices.notify(why + " Web push is off until the next start.");
  out.store = std::make_shared<PushStore>(Store{}, std::nullopt);
  return out;
}

}  // namespace

Store PushStore::snapshot() const {
  // The copy lets a caller walk the list through slow requests without holding up changes; it does
  // not see changes made afterwards. It includes the private key text.
  std::lock_guard lock(mu_);
  return store_;
}

void PendingPhoneAsk::set(PendingAsk ask) {
  std::lock_guard lock(mu_);
  ask_ = std::move(ask);
}

std::optional<PendingAsk> PendingPhoneAsk::current() const {
  std::lock_guard lock(mu_);
  return ask_;
}

void PendingPhoneAsk::withdraw(std::string_view id) {
  std::lock_guard lock(mu_);
  // The id is checked so that a late withdrawal of an earlier ask leaves a newer one in place.
  if (ask_ && ask_->id == id) ask_.reset();
}

// The comparison and the reset happen under one lock, so of two answers racing with the same token
// only one gets true. A mismatch leaves the ask pending.
bool PendingPhoneAsk::take_matching(std::string_view id, std::string_view token) {
  std::lock_guard lock(mu_);
  if (!ask_) return false;
  // Both are compared in full whatever the first gives.
  const bool id_ok = push_texts_equal(ask_->id, id);
  const bool token_ok = push_texts_equal(ask_->token, token);
  if (!(id_ok && token_ok)) return false;
  ask_.reset();
  return true;
}

std::string new_ask_token() { return encoding::base64url_encode(encoding::random_bytes(kPushAskTokenBytes)); }

std::string persisted_push_text(const Store& store) {
  Json subs = Json::array();
  for (const Subscription& sub : store.subs) {
    Json away = Json::object();
    // A copy, because push_preference_field takes a non-const reference and `sub` is const here.
    NotificationPreferences prefs = sub.away;
    for (std::size_t i = 0; i < std::size(kPushPreferenceKeys); ++i) away[kPushPreferenceKeys[i]] = *push_preference_field(prefs, i);
    Json entry = Json::object();
    entry["endpoint"] = sub.endpoint;
    entry["p256dh"] = sub.p256dh;
    entry["auth"] = sub.auth;
    entry["away"] = std::move(away);
    subs.push_back(std::move(entry));
  }
  Json file = Json::object();
  // The member has to be present even so, because parse_push_store_text requires it.
  file["vapid_priv"] = "";  // the secret store holds it
  file["vapid_pub"] = store.vapid_pub;
  file["subs"] = std::move(subs);
  return json::dump_pretty(file);
}

Result<Store> parse_push_store_text(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::move(parsed).error();
  auto record = json::Record::of(*parsed, "webpush.json");
  if (!record) return std::move(record).error();
  Store store;
  auto priv = record->required<std::string>("vapid_priv");
  if (!priv) return std::move(priv).error();
  auto pub = record->required<std::string>("vapid_pub");
  if (!pub) return std::move(pub).error();
  store.vapid_priv = std::move(*priv);
  store.vapid_pub = std::move(*pub);
  auto subs = record->optional_list("subs");
  if (!subs) return std::move(subs).error();
  if (*subs != nullptr) {
    // Entries keep the file's order, which is oldest first, so the trimming in
    // upsert_push_subscription still drops the right one after a restart.
    for (const Json& entry : **subs) {
      auto sub = push_file_subscription(entry);
      // One bad entry rejects the whole text; at load that leads to the file being moved aside.
      if (!sub) return std::move(sub).error();
      store.subs.push_back(std::move(*sub));
    }
  }
  return store;
}

// The caller must hold mu_; this does not lock, since std::mutex cannot be taken twice by one
// thread. Without a file it reports success.
Status PushStore::save_locked() const {
  if (!file_) return Status();
  fs::WriteOptions options;
  options.mode = 0600;
  return fs::write_file_atomic(*file_, persisted_push_text(store_), options);
}

// Must not be called with mu_ held. Code that already holds it calls save_locked instead.
Status save_push_store(PushStore& store) {
  std::lock_guard lock(store.mu_);
  return store.save_locked();
}

std::optional<Subscription> parse_push_subscription(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const std::string* endpoint = json::text_member(value, "endpoint");
  const Json* keys = json::find_member(value, "keys");
  if (endpoint == nullptr || keys == nullptr || !keys->is_object()) return std::nullopt;
  const std::string* p256dh = json::text_member(*keys, "p256dh");
  const std::string* auth = json::text_member(*keys, "auth");
  if (p256dh == nullptr || auth == nullptr) return std::nullopt;
  // The empty braces give the default preferences, all true, which stay unless a well-formed
  // "away" replaces them.
  Subscription sub{*endpoint, *p256dh, *auth, {}};
  const Json* away = json::find_member(value, "away");
  if (away != nullptr && away->is_object()) {
    // Flags are gathered apart from `sub`, so a malformed object is dropped as a whole. With
    // {"asks": false, "failures": "no"} the loop sets asks to false, stops at the text, and the
    // subscription keeps all four at true.
    NotificationPreferences prefs;
    bool malformed = false;
    for (std::size_t i = 0; i < std::size(kPushPreferenceKeys) && !malformed; ++i) {
      const Json* flag = json::find_member(*away, kPushPreferenceKeys[i]);
      if (flag == nullptr) continue;
      if (!flag->is_boolean()) {
        malformed = true;
      } else {
        *push_preference_field(prefs, i) = flag->get<bool>();
      }
    }
    if (!malformed) sub.away = prefs;
  }
  return sub;
}

bool upsert_push_subscription(PushStore& store, Subscription subscription) {
  std::lock_guard lock(store.mu_);
  // Tested under the same lock as the change. A subscription is bound to a public key, so there is
  // nothing to register against while that is empty.
  if (store.store_.vapid_pub.empty()) return false;
  auto& subs = store.store_.subs;
  // Erasing before appending moves a phone that registers again to the newest place, with its new
  // keys and preferences. The lambda reads `subscription`, so this must stay ahead of the move
  // below.
  std::erase_if(subs, [&](const Subscription& s) { return s.endpoint == subscription.endpoint; });
  subs.push_back(std::move(subscription));
  // With 33 entries, end() - 32 is the second one, so just the first is erased. The size test is
  // needed: on a shorter list that iterator would lie before begin().
  if (subs.size() > kMaxPushSubscriptions) subs.erase(subs.begin(), subs.end() - kMaxPushSubscriptions);
  // A failed write keeps the subscription in memory; the next save writes it.
  (void)store.save_locked();
  // True means the subscription is held in memory; it says nothing about the write.
  return true;
}

void remove_push_subscription(PushStore& store, std::string_view endpoint) {
  if (endpoint.empty()) return;
  std::lock_guard lock(store.mu_);
  std::erase_if(store.store_.subs, [&](const Subscription& s) { return s.endpoint == endpoint; });
  (void)store.save_locked();
}

std::string vapid_public_key(const PushStore& store) {
  std::lock_guard lock(store.mu_);
  return store.store_.vapid_pub;
}

std::optional<std::pair<std::string, std::string>> usable_subscription_keys(const Subscription& subscription) {
  std::optional<std::string> p256dh = encoding::base64url_decode_unpadded(subscription.p256dh);
  std::optional<std::string> auth = encoding::base64url_decode_unpadded(subscription.auth);
  // parse_push_subscription takes the key texts undecoded, so a text that is not base64url or has
  // the wrong length is found here.
  if (!p256dh || !auth || p256dh->size() != kPushP256dhBytes || auth->size() != kPushAuthBytes) return std::nullopt;
  return std::make_pair(std::move(*p256dh), std::move(*auth));
}

// Two kinds of trouble are kept apart. A source that cannot be read may be readable next time, so
// push_off leaves everything as it is; a file whose content or pair is known to be unusable sets
// `problem` and is moved aside for a fresh one.
PushHandles load_push_store(const std::optional<std::filesystem::path>& config_dir,
                            credentials::SecretStore& secrets, const Clock& clock, const NoticeSink& notices) {
  PushHandles out;
  out.pending_ask = std::make_shared<PendingPhoneAsk>();
  const std::string name(kPushStoreFileName);

  if (!config_dir) {
    // Nowhere to keep a pair: this start's phones use one made for it.
    auto keys = generate_vapid_keys();
    if (!keys) return push_off(std::move(out), notices, "No web push key pair could be made (" + keys.error().message + ").");
    Store store{encoding::base64url_encode(keys->private_key), encoding::base64url_encode(keys->public_key), {}};
    // The raw scalar is wiped once its text form is in the store, which is the form used from here
    // on.
    OPENSSL_cleanse(keys->private_key.data(), keys->private_key.size());
    out.store = std::make_shared<PushStore>(std::move(store), std::nullopt);
    return out;
  }

  const std::filesystem::path path = *config_dir / kPushStoreFileName;
  Store store;
  std::optional<std::string> problem;  // why the file is moved aside
  bool key_in_file = false;            // an older file's key, to move into the secret store
  // A regular file only (a pipe in its place must not hold up the start);
  // 32 subscriptions are far below the bound.
  auto bytes = fs::read_regular_file(path, kPushFileLimit);
  if (!bytes) {
    // ENOENT is the ordinary first start: the store stays empty and falls through to the
    // generation of a pair.
    if (bytes.error().os_code != ENOENT) {
      return push_off(std::move(out), notices,
                      name + " could not be read (" + bytes.error().message + "); it is left as it is.");
    }
  } else if (auto parsed = parse_push_store_text(*bytes); !parsed) {
    problem = parsed.error().message;
  } else {
    store = std::move(*parsed);
  }

  if (!problem && !store.vapid_pub.empty()) {
    if (!store.vapid_priv.empty()) {
      if (vapid_pair_matches(store.vapid_priv, store.vapid_pub)) {
        key_in_file = true;
      } else {
        problem = "its key pair does not match";
      }
    } else {
      // The usual case, as saved files leave the private key out. A failed lookup and a lookup
      // that finds no entry differ: the first turns push off, the second means the pair is lost.
      auto found = secrets.lookup(kVapidSecretName);
      if (!found) {
        return push_off(std::move(out), notices,
                        "The web push key could not be read from the secret store (" + found.error().message + "); " +
                            name + " is left as it is.");
      }
      if (!found->has_value()) {
        problem = "the secret store holds no key for it";
      } else if (!vapid_pair_matches(**found, store.vapid_pub)) {
        problem = "the key in the secret store does not match it";
      } else {
        // With both halves filled in, the generation below is skipped and the pair lives on.
        store.vapid_priv = std::move(**found);
      }
    }
  }

  if (problem) {
    // Kept for the operator: it still lists the phones that subscribed.
    auto moved = fs::move_aside_corrupt(path, clock);
    // The move has to succeed before anything new is made, because the save at the end writes to
    // the same path and would replace the old list.
    if (!moved) {
      return push_off(std::move(out), notices,
                      name + " could not be used (" + *problem + ") and could not be moved aside: " +
                          moved.error().message + ".");
    }
    notices.notify(name + " could not be used (" + *problem + "); it was moved to \"" + moved->string() +
                   "\" and a new web push key pair was made: every phone must turn its notifications on again.");
    // The old subscriptions are bound to the old pair and go with it. The empty store then takes
    // the generation branch.
    store = Store{};
  }

  if (store.vapid_pub.empty() || store.vapid_priv.empty()) {
    auto keys = generate_vapid_keys();
    if (!keys) return push_off(std::move(out), notices, "No web push key pair could be made (" + keys.error().message + ").");
    std::string priv = encoding::base64url_encode(keys->private_key);
    OPENSSL_cleanse(keys->private_key.data(), keys->private_key.size());
    // The secret is stored before the file is written. The other way round, a failure here would
    // leave a file naming a public key whose private half exists nowhere.
    if (auto stored = secrets.set(kVapidSecretName, priv); !stored) {
      OPENSSL_cleanse(priv.data(), priv.size());
      return push_off(std::move(out), notices,
                      "The new web push key could not be kept in the secret store (" + stored.error().message + ").");
    }
    store.vapid_priv = std::move(priv);
    store.vapid_pub = encoding::base64url_encode(keys->public_key);
  } else if (key_in_file) {
    if (auto stored = secrets.set(kVapidSecretName, store.vapid_priv); !stored) {
      // The file holds the only copy: it is not written over this start.
      notices.notify("The web push key could not be moved into the secret store (" + stored.error().message + "); " +
                     name + " keeps it and is not written until the next start.");
      // Pushes still work with this pair, but without a path, changes to the list during this run
      // stay in memory.
      out.store = std::make_shared<PushStore>(std::move(store), std::nullopt);
      return out;
    }
  }

  // On each way to this point the private key is already in the secret store, so writing the file
  // without it loses nothing.
  out.store = std::make_shared<PushStore>(std::move(store), path);
  // Written at every start; a failure leaves the store in memory.
  (void)save_push_store(*out.store);
  return out;
}

}  // namespace vessarin::remote::webpush
