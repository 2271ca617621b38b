#include <libsecret/secret.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "credentials/credential_backend.hpp"
#include "util/blocking_check.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::credentials {
namespace {

// Entries carry the attributes "service" and "account". The generic schema name
// with DONT_MATCH_NAME lets entries made by other tools (secret-tool) under the
// same attributes be found too.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// GLib would otherwise try to autolaunch a bus through X11 when none is
// configured; with no address and no per-user bus socket there is no store.
bool session_bus_configured() {
  if (env::non_empty("DBUS_SESSION_BUS_ADDRESS")) return true;
  if (auto run = env::text("XDG_RUNTIME_DIR"); run && run->starts_with('/')) {
    struct stat st {};
    std::string sock = *run + "/bus";
    if (::stat(sock.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return true;
  }
  return false;
}

Error take_error(GError* error, std::string_view what) {
  std::string text = std::string(what);
  if (error != nullptr) {
    text += ": ";
    text += error->message != nullptr ? error->message : "unknown error";
    g_error_free(error);
  }
  return Error(ErrorKind::Io, text);
}

Status check_names(std::string_view service, std::string_view account) {
  // D-Bus strings must be UTF-8 without NUL.
  for (std::string_view s : {service, account}) {
    if (!text::is_valid_utf8(s) || s.find('\0') != std::string_view::npos) {
      return Error(ErrorKind::InvalidInput, "credential name is not valid UTF-8 text");
    }
  }
  return {};
}

class LibsecretBackend final : public CredentialBackend {
 public:
  Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override {
    if (!session_bus_configured()) return Error(ErrorKind::NotFound, "no session bus");
    if (auto st = check_names(service, account); !st) return st.error();
    std::string svc(service), acc(account);
    GError* error = nullptr;
    note_blocking("read secret", svc);
    gchar* password = secret_password_lookup_sync(schema(), nullptr, &error, "service", svc.c_str(), "account",
                                                  acc.c_str(), nullptr);
    if (error != nullptr) return take_error(error, "credential store lookup failed");
    if (password == nullptr) return std::optional<std::string>();
    std::string out(password);
    secret_password_free(password);
    return std::optional<std::string>(std::move(out));
  }

  Status write(std::string_view service, std::string_view account, std::string_view secret) override {
    if (!session_bus_configured()) return Error(ErrorKind::NotFound, "no session bus");
    if (auto st = check_names(service, account); !st) return st;
    if (!text::is_valid_utf8(secret) || secret.find('\0') != std::string_view::npos) {
      return Error(ErrorKind::InvalidInput, "the credential store keeps text secrets only");
    }
    std::string svc(service), acc(account), value(secret);
    std::string label = "Vessarin: " + acc;
    GError* error = nullptr;
    note_blocking("store secret", svc);
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                             nullptr, &error, "service", svc.c_str(), "account", acc.c_str(),
                                             nullptr);
    if (error != nullptr || !ok) return take_error(error, "credential store refused the secret");
    return {};
  }

  Status remove(std::string_view service, std::string_view account) override {
    if (!session_bus_configured()) return Error(ErrorKind::NotFound, "no session bus");
    if (auto st = check_names(service, account); !st) return st;
    std::string svc(service), acc(account);
    GError* error = nullptr;
    note_blocking("clear secret", svc);
    secret_password_clear_sync(schema(), nullptr, &error, "service", svc.c_str(), "account", acc.c_str(), nullptr);
    if (error != nullptr) return take_error(error, "credential store could not delete the secret");
    return {};
  }
};

}  // namespace

std::unique_ptr<CredentialBackend> make_libsecret_backend() { return std::make_unique<LibsecretBackend>(); }

}  // namespace vessarin::credentials
