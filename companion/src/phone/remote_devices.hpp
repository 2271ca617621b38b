// The paired phones: short-lived pairing codes the desk shows, and the
// devices that redeemed one, each known by its token. One store per process,
// shared by the phone server's routes and the connect-phone dialog; every
// field is behind one lock and the file is written while it is held, so two
// saves never interleave.
//
// A token is a phone's only credential, so it never leaves this store except
// in the one reply that hands it to its phone: the store keeps and writes
// only its SHA-256 digest ("sha256:<hex>"), a plain token found in an older
// file is digested as it loads, and a presented token is compared with every
// digest in constant time. Pairing is always required: a stored
// "require_auth": false is read, and written back, as true.
//
// remote-devices.json (in the configuration folder):
//   {
//     "require_auth": true,
//     "devices": [
//       {
//         "token": "sha256:…",
//         "id": "…",
//         "name": "Pixel"
//       }
//     ]
//   }
// written atomically, mode 0600, without a final line break. A file that
// does not parse as that (a repeated key, trailing junk, a missing field or
// a wrong type) is moved aside as "remote-devices.json.corrupt-<ms>" and the
// operator told; the store then starts empty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "phone/router.hpp"

namespace vessarin {
class Clock;
class NoticeSink;
}  // namespace vessarin

namespace vessarin::remote::mod {

// How long a pairing code stays redeemable.
inline constexpr std::int64_t kPairingCodeLifetimeMs = 120'000;

struct PairedDevice {
  std::string id;
  std::string name;
};

class RemoteDevices {
 public:
  // `file` none: the store lives in memory only and is never written.
  // `clock` (the codes' ages) must outlive the store.
  RemoteDevices(std::optional<std::filesystem::path> file, const Clock& clock);

  // A new pairing code (a hyphenated random UUID), redeemable once within
  // 120 s; earlier codes stay valid.
  std::string issue_pairing_code();

  // POST /pair: a JSON {"code", "name"} (or [code] / [code, name]) redeems a
  // pending code for a new device token.
  HttpResponse handle_pair(const HttpRequest& request);

  // Whether `token` belongs to a paired device (none or empty never does).
  bool check_device_token(std::optional<std::string_view> token) const;

  // (id, name) of every paired device, in the store's order.
  std::vector<std::pair<std::string, std::string>> list_paired_devices() const;
  // Forgets every device with that id; saves only when one went.
  void revoke_device(std::string_view id);
  // The same in two halves, for the window's thread: the devices are
  // forgotten at once (their tokens fail from now on) and true returned when
  // one went; `save` then writes the file, on the blocking pool.
  bool forget_device(std::string_view id);
  void save() const;

  // Always true (see above); kept as the store's switch for the file.
  bool require_auth() const { return true; }

  // The file's text for the current state (digests only).
  std::string persisted_text() const;

 private:
  friend std::shared_ptr<RemoteDevices> load_remote_devices(std::optional<std::filesystem::path> config_dir,
                                                            const Clock& clock, const NoticeSink& notices);

  void purge_expired_codes_locked();
  void save_locked() const;
  std::string persisted_text_locked() const;

  mutable std::mutex mu_;
  std::optional<std::filesystem::path> file_;
  const Clock* clock_;
  std::unordered_map<std::string, std::int64_t> codes_;  // code -> monotonic ms it was issued
  // Keyed by the token's digest ("sha256:<hex>"); the list keeps file order.
  std::vector<std::pair<std::string, PairedDevice>> devices_;
};

// The store over `<config_dir>/remote-devices.json` (none: in memory only).
// Never fails; a broken file is moved aside and `notices` told. Nothing is
// written while loading.
std::shared_ptr<RemoteDevices> load_remote_devices(std::optional<std::filesystem::path> config_dir, const Clock& clock,
                                                   const NoticeSink& notices);

// The token a request presents: "Authorization: Bearer <token>", or, when
// `allow_query`, the `token` query parameter (for a socket or an image
// element, which cannot set headers).
std::optional<std::string> presented_device_token(const HttpRequest& request, bool allow_query);

// `handler` behind the device-token check: a request without the token of a
// paired device gets 401 "pair this device first" and never reaches it.
RouteHandler require_paired_device(std::shared_ptr<RemoteDevices> devices, bool allow_query, RouteHandler handler);

}  // namespace vessarin::remote::mod
