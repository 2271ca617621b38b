/*
 * Reads the saved tab list into a TerminalSessionsDoc and writes one back as text, without
 * touching the disk itself. Parsing stops at the first error and returns it, so a caller gets a
 * whole document or none. The field tables, the callbacks that switch on a field's index and the
 * formatter's keys must be kept in step.
 */
#include "terminal/saved_sessions.hpp"

#include <set>

#include "util/json_strict.hpp"

namespace vessarin::terminal {

namespace {

// A field's position here is the index the read_record callbacks receive, so reordering a table
// means renumbering its callback. The flag marks a field that must be present.
constexpr json::FieldSpec kDocFields[] = {{"active_id", false}, {"sessions", false}};
constexpr json::FieldSpec kMetaFields[] = {{"id", true}, {"name", true}, {"custom_name", false}, {"profile", false}};

// Any key given twice refuses the document, also one the reader skips.
Status saved_no_repeated_keys(const json::StrictDocument& doc, const json::SourceValue& value) {
  // Anything but an object passes here and is left to the read that follows. Only the object's own
  // keys are compared, not those of nested values.
  if (value.kind != json::SourceValue::Kind::Object) return {};
  std::set<std::string_view> seen;
  for (const auto& member : value.members) {
    if (!seen.insert(member.key).second) return doc.duplicate_field(member);
  }
  return {};
}

Result<std::uint64_t> saved_u64(const json::StrictDocument& doc, const json::SourceValue& value) {
  // A negative or fractional number is refused as well as a string: 7 is read, -7 and 7.0 are not.
  if (value.kind != json::SourceValue::Kind::Number || !value.scalar.is_number_unsigned())
    return doc.invalid_type(value, "u64");
  return value.scalar.get<std::uint64_t>();
}

}  // namespace

std::filesystem::path terminal_sessions_path(const std::filesystem::path& workspace) {
  return workspace / ".vessarin" / "terminal-sessions.json";
}

Result<TerminalSessionsDoc> parse_terminal_sessions(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::move(parsed).error();
  const json::StrictDocument& doc = *parsed;
  TerminalSessionsDoc out;
  if (auto s = saved_no_repeated_keys(doc, doc.root()); !s) return s.error();
  Status status = doc.read_record(doc.root(), "struct TerminalSessionsDoc", kDocFields,
                                  [&](std::size_t field, const json::SourceValue& value) -> Status {
    if (field == 0) {
      // Null leaves active_id empty, just as a missing key does; the formatter writes null for an
      // empty one.
      if (value.kind == json::SourceValue::Kind::Null) return {};
      auto id = saved_u64(doc, value);
      if (!id) return id.error();
      out.active_id = *id;
      return {};
    }
    return doc.read_elements(value, [&](const json::SourceValue& element) -> Status {
      // The check on the root does not descend, so each entry needs its own.
      if (auto s = saved_no_repeated_keys(doc, element); !s) return s;
      TerminalSessionMeta meta;
      Status read = doc.read_record(element, "struct TerminalSessionMeta", kMetaFields,
                                    [&](std::size_t f, const json::SourceValue& v) -> Status {
        switch (f) {
          case 0: {
            auto id = saved_u64(doc, v);
            if (!id) return id.error();
            meta.id = *id;
            return {};
          }
          case 1: {
            auto name = doc.text(v);
            if (!name) return name.error();
            meta.name = std::move(*name);
            return {};
          }
          case 2: {
            auto flag = doc.boolean(v);
            if (!flag) return flag.error();
            meta.custom_name = *flag;
            return {};
          }
          // Index 3, the profile, is taken as plain text and not matched against known shells
          // here. Without the key the entry keeps kDefaultProfileName.
          default: {
            auto profile = doc.text(v);
            if (!profile) return profile.error();
            meta.profile = std::move(*profile);
            return {};
          }
        }
      });
      if (!read) return read;
      out.sessions.push_back(std::move(meta));
      return {};
    });
  });
  if (!status) return status.error();
  return out;
}

std::string format_terminal_sessions(const TerminalSessionsDoc& doc) {
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  root["active_id"] = doc.active_id ? nlohmann::ordered_json(*doc.active_id) : nlohmann::ordered_json(nullptr);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& meta : doc.sessions) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["id"] = meta.id;
    entry["name"] = meta.name;
    entry["custom_name"] = meta.custom_name;
    entry["profile"] = meta.profile;
    list.push_back(std::move(entry));
  }
  root["sessions"] = std::move(list);
  // A name holding invalid UTF-8 gets replacement characters; the default error handler would
  // throw and the list would not be written.
  return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vessarin::terminal
