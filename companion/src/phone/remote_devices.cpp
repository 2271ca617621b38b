/*
 * Pairs phones by one-time codes and checks the tokens they present afterwards. A code from
 * issue_pairing_code is spent by handle_pair, which returns a new token in plain text, while
 * memory and the file keep only its SHA-256 digest. Requests to routes wrapped by
 * require_paired_device are then matched against those digests. The codes and devices are shared
 * by all these calls under mu_, and methods whose names end in _locked expect the caller to hold
 * it. load_remote_devices fills the store before anyone else can see it.
 */
#include "phone/remote_devices.hpp"

#include <openssl/crypto.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "phone/json_body.hpp"
#include "util/encoding.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/notice_sink.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::remote::mod {
namespace {

constexpr std::string_view kDigestPrefix = "sha256:";
constexpr std::string_view kDevicesFileName = "remote-devices.json";

std::string devices_token_digest(std::string_view token) { return std::string(kDigestPrefix) + encoding::sha256_hex(token); }

// A stored token: already a digest, or a plain token from an older file.
std::string devices_stored_digest(const std::string& stored) {
  // The prefix has 7 characters and the digest 64, so only a text of 71 with lowercase hex digits
  // is kept as it is. Anything else is hashed as a plain token, which lets phones paired under the
  // older form go on working.
  if (stored.size() == kDigestPrefix.size() + 64 && stored.rfind(kDigestPrefix, 0) == 0) {
    const std::string_view hex = std::string_view(stored).substr(kDigestPrefix.size());
    if (std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
      return stored;
    }
  }
  return devices_token_digest(stored);
}

// Cuts a UUID's 36 characters to its 32 hex digits.
std::string devices_uuid_digits(std::string uuid) {
  uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
  return uuid;
}

std::string devices_ascii_lower(std::string_view s) {
  std::string out(s);
  // The cast matters because std::tolower is undefined for negative values, which a plain char can
  // hold for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct DevicesPairRequest {
  std::string code;
  std::optional<std::string> name;
};

// The request's shape, or the reason it is not one.
Result<DevicesPairRequest> devices_pair_request(const Json& body) {
  // Takes the object form {"code":"c1","name":"tablet"} and the list form ["c1","tablet"]. Both
  // branches return early when there is no code, so the pointer is not null once it is read below
  // them.
  DevicesPairRequest out;
  const Json* code = nullptr;
  const Json* name = nullptr;
  if (body.is_object()) {
    code = json::find_member(body, "code");
    name = json::find_member(body, "name");
    if (code == nullptr) return Error(ErrorKind::InvalidData, "pair request: missing field `code`");
  } else if (body.is_array()) {
    if (body.empty() || body.size() > 2) return Error(ErrorKind::InvalidData, "pair request: expected 1 or 2 elements");
    code = &body[0];
    if (body.size() == 2) name = &body[1];
  } else {
    return Error(ErrorKind::InvalidData, "pair request: expected an object");
  }
  if (!code->is_string()) return Error(ErrorKind::InvalidData, "pair request: `code` is not a text");
  out.code = code->get<std::string>();
  // A null name counts as one left out, but a number or a list is refused.
  if (name != nullptr && !name->is_null()) {
    if (!name->is_string()) return Error(ErrorKind::InvalidData, "pair request: `name` is not a text or null");
    out.name = name->get<std::string>();
  }
  return out;
}

// Checks the shape before load_remote_devices reads the entries with get<std::string>(), which
// throws on a wrong type. A single bad entry fails the whole file.
Status devices_check_file(const Json& value) {
  auto record = json::Record::of(value, "remote-devices.json");
  if (!record) return std::move(record).error();
  if (auto r = record->required<bool>("require_auth"); !r) return std::move(r).error();
  const Json* list = json::find_member(value, "devices");
  if (list == nullptr || !list->is_array()) return Error(ErrorKind::InvalidData, "remote-devices.json: \"devices\" is not a list");
  for (const Json& entry : *list) {
    auto device = json::Record::of(entry, "remote-devices.json device");
    if (!device) return std::move(device).error();
    for (const char* key : {"token", "id", "name"}) {
      if (auto r = device->required<std::string>(key); !r) return std::move(r).error();
    }
  }
  return Status();
}

}  // namespace

// Only the clock's address is kept, so the clock must outlive the store. Without a file the
// pairings live in memory alone.
RemoteDevices::RemoteDevices(std::optional<std::filesystem::path> file, const Clock& clock)
    : file_(std::move(file)), clock_(&clock) {}

void RemoteDevices::purge_expired_codes_locked() {
  const std::int64_t now = clock_->monotonic_ms();
  // A code whose age equals the lifetime is already expired. Monotonic time keeps a change of the
  // system clock from stretching or shortening it.
  std::erase_if(codes_, [now](const auto& entry) { return now - entry.second >= kPairingCodeLifetimeMs; });
}

std::string RemoteDevices::issue_pairing_code() {
  std::string code = encoding::uuid_v4();
  std::lock_guard lock(mu_);
  // No timer clears old codes; purging here and in handle_pair keeps unused ones from piling up.
  purge_expired_codes_locked();
  codes_[code] = clock_->monotonic_ms();
  return code;
}

HttpResponse RemoteDevices::handle_pair(const HttpRequest& request) {
  Json parsed;
  // The body is read and its shape checked before the code is touched, so a malformed request does
  // not use the code up.
  if (auto refusal = read_json_body(request, parsed)) return std::move(*refusal);
  auto pair = devices_pair_request(parsed);
  if (!pair) return json_body_mismatch(pair.error().message);

  // A name that is missing, null or only blanks ends up as "phone".
  std::string name(text::trim(pair->name.value_or(std::string())));
  if (name.empty()) name = "phone";

  std::lock_guard lock(mu_);
  purge_expired_codes_locked();
  // Erasing is both the check and the spending of the code. Of two requests with the same code,
  // the lock lets one erase it and the other finds 0 and gets 401.
  if (codes_.erase(pair->code) == 0) return text_response(401, "invalid or expired pairing code");
  // Two UUIDs without dashes give a token of 64 hex digits.
  const std::string token = devices_uuid_digits(encoding::uuid_v4()) + devices_uuid_digits(encoding::uuid_v4());
  PairedDevice device{encoding::uuid_v4(), std::move(name)};
  const std::string digest = devices_token_digest(token);
  std::erase_if(devices_, [&](const auto& entry) { return entry.first == digest; });
  devices_.emplace_back(digest, device);
  save_locked();

  Json reply = Json::object();
  // The one place the plain token leaves the store; with only the digest kept, a phone that loses
  // it has to pair again.
  reply["token"] = token;
  reply["device"] = Json{{"id", device.id}, {"name", device.name}};
  HttpResponse response;
  response.status = 200;
  response.headers.emplace_back("Content-Type", "application/json");
  response.body = json::dump_compact(reply);
  return response;
}

bool RemoteDevices::check_device_token(std::optional<std::string_view> token) const {
  // A missing or empty token is refused before any hashing, which also covers a "token" query
  // field without a value.
  if (!token || token->empty()) return false;
  const std::string digest = devices_token_digest(*token);
  std::lock_guard lock(mu_);
  // Every digest is compared in full so that the time taken says nothing
  // about which device, or how much of a digest, matched.
  bool found = false;
  for (const auto& [stored, device] : devices_) {
    // The size test comes first because CRYPTO_memcmp reads digest.size() bytes from both sides.
    found |= stored.size() == digest.size() && CRYPTO_memcmp(stored.data(), digest.data(), digest.size()) == 0;
  }
  return found;
}

std::vector<std::pair<std::string, std::string>> RemoteDevices::list_paired_devices() const {
  std::lock_guard lock(mu_);
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(devices_.size());
  // Hands out copies of id and name, without the digest, so the caller can use the list after the
  // lock is gone.
  for (const auto& [digest, device] : devices_) out.emplace_back(device.id, device.name);
  return out;
}

// Changes memory only: the device is refused from the next check on, but the file still lists it
// until a save. revoke_device does both under one lock.
bool RemoteDevices::forget_device(std::string_view id) {
  std::lock_guard lock(mu_);
  return std::erase_if(devices_, [&](const auto& entry) { return entry.second.id == id; }) > 0;
}

void RemoteDevices::save() const {
  // Under the store's lock, as every save: writes land one after another,
  // each with the state of its moment.
  std::lock_guard lock(mu_);
  save_locked();
}

void RemoteDevices::revoke_device(std::string_view id) {
  std::lock_guard lock(mu_);
  const std::size_t removed = std::erase_if(devices_, [&](const auto& entry) { return entry.second.id == id; });
  // An unknown id leaves the file untouched.
  if (removed > 0) save_locked();
}

std::string RemoteDevices::persisted_text() const {
  std::lock_guard lock(mu_);
  return persisted_text_locked();
}

// Writes the shape that devices_check_file demands, with "require_auth" as a boolean and three
// texts for each device, so the two must change together.
std::string RemoteDevices::persisted_text_locked() const {
  Json devices = Json::array();
  for (const auto& [digest, device] : devices_) {
    Json entry = Json::object();
    entry["token"] = digest;
    entry["id"] = device.id;
    entry["name"] = device.name;
    devices.push_back(std::move(entry));
  }
  Json file = Json::object();
  file["require_auth"] = true;
  file["devices"] = std::move(devices);
  return json::dump_pretty(file);
}

void RemoteDevices::save_locked() const {
  if (!file_) return;
  fs::WriteOptions options;
  // Owner read and write only, since the file decides which phones are let in.
  options.mode = 0600;
  // A failed write leaves the pairing in memory; the next save writes it.
  (void)fs::write_file_atomic(*file_, persisted_text_locked(), options);
}

// Returns a usable store in every case; the cases differ in whether it has devices and whether
// later saves reach the file.
std::shared_ptr<RemoteDevices> load_remote_devices(std::optional<std::filesystem::path> config_dir, const Clock& clock,
                                                   const NoticeSink& notices) {
  if (!config_dir) return std::make_shared<RemoteDevices>(std::nullopt, clock);
  const std::filesystem::path path = *config_dir / kDevicesFileName;
  auto store = std::make_shared<RemoteDevices>(path, clock);
  auto loaded = fs::load_json_state_checked(path, clock, devices_check_file);
  if (!loaded) {
    // Unreadable but present: keep it as it is and never write over it.
    store->file_.reset();
    notices.notify(std::string(kDevicesFileName) + " could not be read (" + loaded.error().message +
                   "); paired phones are not saved this session.");
    return store;
  }
  // Here the path is kept, unlike above: the old file is out of the way, so the next pairing can
  // write a new one in its place.
  if (loaded->moved_to) {
    notices.notify(std::string(kDevicesFileName) + " could not be loaded (" + loaded->problem +
                   "); it was moved aside and no phones are paired.");
    return store;
  }
  if (!loaded->value) return store;
  // The direct reads rely on devices_check_file having passed. Plain tokens become digests in
  // memory here, and the file follows with the next save.
  for (const Json& entry : (*loaded->value)["devices"]) {
    std::string digest = devices_stored_digest(entry["token"].get<std::string>());
    PairedDevice device{entry["id"].get<std::string>(), entry["name"].get<std::string>()};
    // A token listed twice: the later entry wins.
    std::erase_if(store->devices_, [&](const auto& e) { return e.first == digest; });
    store->devices_.emplace_back(std::move(digest), std::move(device));
  }
  return store;
}

std::optional<std::string> presented_device_token(const HttpRequest& request, bool allow_query) {
  if (const auto auth = request.header("Authorization")) {
    const std::string_view value = text::trim_ascii(*auth);
    // "Bearer " has 7 characters, so "Bearer abc" gives "abc". The bare word or another scheme
    // falls through to the query, if that is allowed.
    if (value.size() > 7 && devices_ascii_lower(value.substr(0, 7)) == "bearer ") {
      return std::string(text::trim_ascii(value.substr(7)));
    }
  }
  if (!allow_query) return std::nullopt;
  std::string_view query = request.query();
  // Walks the fields from left to right, and the first "token" wins: "a=1&token=x%20y" drops
  // "a=1&" and then returns "x y".
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (encoding::form_decode(pair.substr(0, eq)) == "token") {
      return eq == std::string_view::npos ? std::string() : encoding::form_decode(pair.substr(eq + 1));
    }
    // Needed to end the loop: npos + 1 wraps to 0, so the last field would otherwise be examined
    // forever.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// The returned handler shares ownership of the store, so the store lives as long as the route. The
// token is checked once, before the inner handler runs, so revoking a device does not stop a
// request already past this point.
RouteHandler require_paired_device(std::shared_ptr<RemoteDevices> devices, bool allow_query, RouteHandler handler) {
  return [devices = std::move(devices), allow_query, handler = std::move(handler)](const HttpRequest& request,
                                                                                  const PathParams& params) {
    const std::optional<std::string> token = presented_device_token(request, allow_query);
    if (!devices->check_device_token(token)) return text_response(401, "pair this device first");
    return handler(request, params);
  };
}

}  // namespace vessarin::remote::mod
