/*
 * Turns JSON text into the cloud records, and the stored account state back into JSON. Each
 * parser, directly or through read_cloud_account_holder, runs json::parse_strict and hands the
 * root to read_record with a field table. The callback receives a field's index in that table and
 * puts the value in the matching member. That index is the only link between table and member, so
 * reordering a table means changing the numbers in its callback too. When reading fails, the error
 * is returned in place of a partly filled record.
 */
#include "cloud/cloud_records.hpp"

#include <array>
#include <cstdint>

#include "util/json.hpp"
#include "util/json_strict.hpp"

namespace vessarin::cloud {

namespace {

using CloudValueKind = json::SourceValue::Kind;

// Positions 0, 1 and 2 are the numbers read_cloud_account tests. Since a record may also arrive as
// an array of its values, this order is part of the accepted format as well.
constexpr std::array<json::FieldSpec, 3> kCloudAccountFields = {
    json::FieldSpec{"id", true}, json::FieldSpec{"email", true}, json::FieldSpec{"name", true}};
constexpr std::array<json::FieldSpec, 1> kCloudStateFields = {json::FieldSpec{"account", true}};
constexpr std::array<json::FieldSpec, 5> kCloudAuthorizationFields = {
    json::FieldSpec{"device_code", true}, json::FieldSpec{"user_code", true},
    json::FieldSpec{"verification_uri", true}, json::FieldSpec{"expires_in", true},
    json::FieldSpec{"interval", true}};
// Nothing is required here, so an empty object reads as a DevicePoll with empty texts and no
// account. A caller has to look at the members to learn how far the sign-in has come.
constexpr std::array<json::FieldSpec, 3> kCloudPollFields = {
    json::FieldSpec{"status", false}, json::FieldSpec{"refresh_token", false}, json::FieldSpec{"account", false}};

// The optional fields stand last, at 5 and 6. These keys are spelled in camel case, unlike the
// underscored keys of the authorization and relay tables, and have to stay as the service sends
// them.
constexpr std::array<json::FieldSpec, 7> kCloudDeviceFields = {
    json::FieldSpec{"id", true},         json::FieldSpec{"kind", true},       json::FieldSpec{"label", true},
    json::FieldSpec{"createdAt", true},  json::FieldSpec{"expiresAt", true},  json::FieldSpec{"current", false},
    json::FieldSpec{"lastSeenAt", false}};
constexpr std::array<json::FieldSpec, 1> kCloudDevicesFields = {json::FieldSpec{"devices", true}};
constexpr std::array<json::FieldSpec, 4> kCloudRelayFields = {
    json::FieldSpec{"relay_origin", true}, json::FieldSpec{"desktop_ticket", false},
    json::FieldSpec{"phone_url", false}, json::FieldSpec{"expires_in", true}};

constexpr json::RecordSpec kCloudDeviceRecord{"struct CloudDevice", kCloudDeviceFields, true};
constexpr json::RecordSpec kCloudDevicesRecord{"struct CloudDevicesResponse", kCloudDevicesFields, true};
constexpr json::RecordSpec kCloudRelayRecord{"struct RelaySession", kCloudRelayFields, true};
constexpr json::RecordSpec kCloudAccountRecord{"struct CloudAccount", kCloudAccountFields, true};
constexpr json::RecordSpec kCloudStateRecord{"struct CloudState", kCloudStateFields, true};
// Shares the state's field table, since both records hold just an account.
constexpr json::RecordSpec kCloudSessionRecord{"struct ApiSession", kCloudStateFields, true};
constexpr json::RecordSpec kCloudAuthorizationRecord{"struct DeviceAuthorization", kCloudAuthorizationFields, true};
constexpr json::RecordSpec kCloudPollRecord{"struct DevicePoll", kCloudPollFields, true};

// Takes a value rather than a text, so that an account nested in a larger reply is read within the
// same document.
Result<CloudAccount> read_cloud_account(const json::StrictDocument& doc, const json::SourceValue& value) {
  CloudAccount out;
  const Status read = doc.read_record(value, kCloudAccountRecord, [&](std::size_t field, const json::SourceValue& v) -> Status {
    auto text = doc.text(v);
    if (!text) return text.error();
    (field == 0 ? out.id : field == 1 ? out.email : out.name) = std::move(*text);
    return {};
  });
  if (!read) return read.error();
  return out;
}

// An unsigned 64-bit count: a whole number from 0 to 2^64-1, nothing else.
Result<std::uint64_t> read_cloud_count(const json::StrictDocument& doc, const json::SourceValue& value) {
  if (value.kind != CloudValueKind::Number || !value.scalar.is_number_unsigned()) return doc.invalid_type(value, "u64");
  return value.scalar.get<std::uint64_t>();
}

// A signed 64-bit whole number.
Result<std::int64_t> read_cloud_seconds(const json::StrictDocument& doc, const json::SourceValue& value) {
  if (value.kind != CloudValueKind::Number || !value.scalar.is_number_integer()) return doc.invalid_type(value, "i64");
  // An unsigned value needs its own branch: converting one above INT64_MAX straight to a signed
  // type would turn it negative. 9223372036854775807 passes, 9223372036854775808 is refused, and a
  // negative number such as -5 goes to the last return.
  if (value.scalar.is_number_unsigned()) {
    const auto u = value.scalar.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return doc.invalid_type(value, "i64");
    return static_cast<std::int64_t>(u);
  }
  return value.scalar.get<std::int64_t>();
}

// Fields 0 to 2 are texts, 5 is a flag, and what remains (3, 4 and 6) are times, which share one
// read below.
Result<CloudDevice> read_cloud_device(const json::StrictDocument& doc, const json::SourceValue& value) {
  CloudDevice out;
  const Status read = doc.read_record(value, kCloudDeviceRecord, [&](std::size_t field, const json::SourceValue& v) -> Status {
    if (field <= 2) {
      auto text = doc.text(v);
      if (!text) return text.error();
      (field == 0 ? out.id : field == 1 ? out.kind : out.label) = std::move(*text);
      return {};
    }
    if (field == 5) {
      auto flag = doc.boolean(v);
      if (!flag) return flag.error();
      out.current = *flag;
      return {};
    }
    // Null leaves last_seen_at without a value, which keeps "never seen" apart from a time of 0.
    // Only this field has the exception: a null createdAt or expiresAt reaches read_cloud_seconds
    // and is refused as not a number.
    if (field == 6 && v.kind == CloudValueKind::Null) return {};
    auto seconds = read_cloud_seconds(doc, v);
    if (!seconds) return seconds.error();
    if (field == 3) {
      out.created_at = *seconds;
    } else if (field == 4) {
      out.expires_at = *seconds;
    } else {
      // Only field 6 gets here, the others having been dealt with above.
      out.last_seen_at = *seconds;
    }
    return {};
  });
  if (!read) return read.error();
  return out;
}

// A record whose one field is the account, as cloud-account.json and the
// refresh reply are.
Result<CloudAccount> read_cloud_account_holder(std::string_view text, const json::RecordSpec& record) {
  auto doc = json::parse_strict(text);
  if (!doc) return std::move(doc).error();
  CloudAccount account;
  // The index is ignored because the record is expected to have a single field. A table with a
  // second one would have that value read as an account too, and it would replace the first.
  const Status read = doc->read_record(doc->root(), record, [&](std::size_t, const json::SourceValue& v) -> Status {
    auto got = read_cloud_account(*doc, v);
    if (!got) return got.error();
    account = std::move(*got);
    return {};
  });
  if (!read) return read.error();
  return account;
}

}  // namespace

Result<DeviceAuthorization> parse_device_authorization(std::string_view body) {
  auto doc = json::parse_strict(body);
  if (!doc) return std::move(doc).error();
  DeviceAuthorization out;
  const Status read =
      doc->read_record(doc->root(), kCloudAuthorizationRecord, [&](std::size_t field, const json::SourceValue& v) -> Status {
        // Fields 3 and 4 are the two counts and 0 to 2 the texts, so a text added to the table
        // after position 2 would be read as a number.
        if (field >= 3) {
          auto count = read_cloud_count(*doc, v);
          if (!count) return count.error();
          (field == 3 ? out.expires_in : out.interval) = *count;
          return {};
        }
        auto text = doc->text(v);
        if (!text) return text.error();
        (field == 0 ? out.device_code : field == 1 ? out.user_code : out.verification_uri) = std::move(*text);
        return {};
      });
  if (!read) return read.error();
  return out;
}

Result<DevicePoll> parse_device_poll(std::string_view body) {
  auto doc = json::parse_strict(body);
  if (!doc) return std::move(doc).error();
  DevicePoll out;
  const Status read =
      doc->read_record(doc->root(), kCloudPollRecord, [&](std::size_t field, const json::SourceValue& v) -> Status {
        // The account is a nested record, so it has to be handled before the text read that serves
        // the other two fields.
        if (field == 2) {
          // An account given as null is an account not given.
          if (v.kind == CloudValueKind::Null) return {};
          auto account = read_cloud_account(*doc, v);
          if (!account) return account.error();
          // Set only after the whole account has been read, so a present account has its three
          // texts.
          out.account = std::move(*account);
          return {};
        }
        auto text = doc->text(v);
        if (!text) return text.error();
        (field == 0 ? out.status : out.refresh_token) = std::move(*text);
        return {};
      });
  if (!read) return read.error();
  return out;
}

Result<ApiSession> parse_api_session(std::string_view body) {
  auto account = read_cloud_account_holder(body, kCloudSessionRecord);
  if (!account) return std::move(account).error();
  return ApiSession{std::move(*account)};
}

Result<CloudDevicesResponse> parse_cloud_devices(std::string_view body) {
  auto doc = json::parse_strict(body);
  if (!doc) return std::move(doc).error();
  CloudDevicesResponse out;
  // Devices keep the order of the reply, and an empty list gives an empty vector. One device that
  // cannot be read fails the whole reply instead of being left out.
  const Status read = doc->read_record(doc->root(), kCloudDevicesRecord, [&](std::size_t, const json::SourceValue& v) -> Status {
    return doc->read_elements(v, [&](const json::SourceValue& element) -> Status {
      auto device = read_cloud_device(*doc, element);
      if (!device) return device.error();
      out.devices.push_back(std::move(*device));
      return {};
    });
  });
  if (!read) return read.error();
  return out;
}

// Reads the shape only. An absent ticket or phone link stays an empty string, and
// check_relay_session relies on that emptiness to tell a desktop session from a phone link.
Result<RelaySession> parse_relay_session(std::string_view body) {
  auto doc = json::parse_strict(body);
  if (!doc) return std::move(doc).error();
  RelaySession out;
  const Status read = doc->read_record(doc->root(), kCloudRelayRecord, [&](std::size_t field, const json::SourceValue& v) -> Status {
    if (field == 3) {
      // Any unsigned count is accepted here, 0 included; the limits on the lifetime are applied in
      // check_relay_session.
      auto count = read_cloud_count(*doc, v);
      if (!count) return count.error();
      out.expires_in = *count;
      return {};
    }
    auto text = doc->text(v);
    if (!text) return text.error();
    (field == 0 ? out.relay_origin : field == 1 ? out.desktop_ticket : out.phone_url) = std::move(*text);
    return {};
  });
  if (!read) return read.error();
  return out;
}

Result<CloudState> parse_cloud_state(std::string_view text) {
  auto account = read_cloud_account_holder(text, kCloudStateRecord);
  if (!account) return std::move(account).error();
  return CloudState{std::move(*account)};
}

// The keys written here must stay those of kCloudStateFields and kCloudAccountFields, which are
// all required: with one renamed on this side alone, parse_cloud_state would refuse the file.
std::string write_cloud_state(const CloudState& state) {
  Json account = Json::object();
  account["id"] = state.account.id;
  account["email"] = state.account.email;
  account["name"] = state.account.name;
  Json out = Json::object();
  out["account"] = std::move(account);
  return json::dump_pretty(out);
}

}  // namespace vessarin::cloud
