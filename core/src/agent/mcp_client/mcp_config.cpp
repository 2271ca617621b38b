/*
 * Reads the workspace's server list into typed entries and writes such entries back as text.
 * Reading goes from the file's bytes through a UTF-8 check and the strict parser to one callback
 * per record, which picks the member to fill by the key's position in its field table. Saving
 * builds an ordered JSON tree, prints it and replaces the file. The functions share no state, so
 * each call stands alone, and the file's path joins a message only in the functions that touch the
 * disk.
 */
#include "agent/mcp_client/mcp_config.hpp"

#include <nlohmann/json.hpp>

#include <system_error>

#include "platform/paths.hpp"
#include "util/fs.hpp"
#include "util/json_strict.hpp"
#include "util/text.hpp"

namespace vessarin::agent::mcp_client {
namespace {

using json::FieldSpec;
using json::SourceValue;
using json::StrictDocument;

// The keys of each record, in the order the file writes them.
constexpr FieldSpec kConfigFields[] = {{"servers"}};
// The values index `kServerFields`: "url" is the sixth key there and kUrl is 5. A key added to one
// list and not at the same place in the other would send values to the wrong member.
enum ServerField : std::size_t { kName, kTransport, kCommand, kArgs, kEnv, kUrl, kHeaders, kEnabled, kTools };
constexpr FieldSpec kServerFields[] = {{"name", true}, {"transport"}, {"command"}, {"args"},  {"env"},
                                       {"url"},        {"headers"},   {"enabled"}, {"tools"}};
// Same pairing with `kToolFields`; kInputSchema is the one `read_tool` handles in its default
// branch.
enum ToolField : std::size_t { kToolName, kDescription, kInputSchema };
constexpr FieldSpec kToolFields[] = {{"name", true}, {"description"}, {"input_schema"}};

// What a failed file operation says after its own "<what>: ": the cause.
std::string cause_of(const Error& error) {
  const std::string& m = error.message;
  // The last ": " counts, so "read: /w/mcp.json: access denied" becomes "access denied", and the
  // caller can put its own path in front without naming it twice.
  const std::size_t colon = m.rfind(": ");
  return colon == std::string::npos ? m : m.substr(colon + 2);
}

// The kind is InvalidData whatever the cause, a failed read included. PermissionDenied therefore
// never comes from reading the list here, which matters to `McpManager::client`, where that kind
// means "not accepted".
Error at_path(const std::filesystem::path& path, std::string cause) {
  return Error(ErrorKind::InvalidData, path.string() + ": " + std::move(cause));
}

// Assigns a typed read to `out`, or hands its error on.
template <typename T>
Status assign(Result<T> read, T& out) {
  if (!read) return std::move(read).error();
  out = std::move(*read);
  return {};
}

Result<CachedMcpTool> read_tool(const StrictDocument& doc, const SourceValue& value) {
  CachedMcpTool tool;
  // The schema is kept as JSON text, so a tool without the key holds the text "null", which
  // `schema_json` parses back to a null.
  tool.input_schema = "null";
  auto st = doc.read_record(value, "struct CachedMcpTool", kToolFields,
                            [&](std::size_t field, const SourceValue& v) -> Status {
                              switch (field) {
                                case kToolName: return assign(doc.text(v), tool.name);
                                case kDescription: return assign(doc.text(v), tool.description);
                                // No shape is checked: an object, a number or a null is kept
                                // alike, as compact text.
                                default: tool.input_schema = json::dump_compact(v.to_json()); return {};
                              }
                            });
  if (!st) return st.error();
  return tool;
}

Result<McpServerConfig> read_server(const StrictDocument& doc, const SourceValue& value) {
  McpServerConfig server;
  auto st = doc.read_record(
      value, "struct McpServerConfig", kServerFields, [&](std::size_t field, const SourceValue& v) -> Status {
        switch (field) {
          case kName: return assign(doc.text(v), server.name);
          case kTransport: {
            // `variant` gives the position in this list, so 0 is "stdio" and 1 is "http"; the two
            // lines must change together.
            auto which = doc.variant(v, {"stdio", "http"});
            if (!which) return which.error();
            server.transport = *which == 0 ? McpTransport::Stdio : McpTransport::Http;
            return {};
          }
          case kCommand: return assign(doc.optional_text(v), server.command);
          case kArgs: return assign(doc.text_list(v), server.args);
          case kEnv: return assign(doc.text_map(v), server.env);
          // Neither `url` nor `command` is checked against the transport here. An http entry
          // without a url still parses, and `is_http` is what tells it apart later.
          case kUrl: return assign(doc.optional_text(v), server.url);
          case kHeaders: return assign(doc.text_map(v), server.headers);
          case kEnabled: return assign(doc.boolean(v), server.enabled);
          default:
            // One bad tool stops the loop, and its error travels up through `read_server` and
            // fails the whole file.
            return doc.read_elements(v, [&](const SourceValue& item) -> Status {
              auto tool = read_tool(doc, item);
              if (!tool) return tool.error();
              server.tools.push_back(std::move(*tool));
              return {};
            });
        }
      });
  if (!st) return st.error();
  return server;
}

Json text_map_json(const std::map<std::string, std::string>& map) {
  Json out = Json::object();
  // nlohmann's ordered object is a vector of pairs underneath. Appending to it directly skips the
  // search for an equal key that an insert by name makes over all earlier entries.
  auto& entries = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
  // The map is in byte order already and has no repeated name.
  for (const auto& [key, value] : map) entries.emplace_back(key, Json(value));
  return out;
}

// Empty or unparsable schema text is written as null, so one bad cached schema cannot make a save
// fail or put broken JSON into the file.
Json schema_json(const std::string& text) {
  if (text.empty()) return nullptr;
  auto parsed = json::parse(text);
  return parsed ? std::move(*parsed) : Json(nullptr);
}

Json server_json(const McpServerConfig& server) {
  Json out = Json::object();
  out["name"] = server.name;
  out["transport"] = server.transport == McpTransport::Http ? "http" : "stdio";
  // Presence decides here, not content: a `command` that holds an empty string is written as "",
  // while an empty `args` list leaves its key out.
  if (server.command) out["command"] = *server.command;
  if (!server.args.empty()) out["args"] = server.args;
  if (!server.env.empty()) out["env"] = text_map_json(server.env);
  if (server.url) out["url"] = *server.url;
  if (!server.headers.empty()) out["headers"] = text_map_json(server.headers);
  out["enabled"] = server.enabled;
  if (!server.tools.empty()) {
    Json tools = Json::array();
    for (const CachedMcpTool& tool : server.tools) {
      Json t = Json::object();
      t["name"] = tool.name;
      t["description"] = tool.description;
      t["input_schema"] = schema_json(tool.input_schema);
      tools.push_back(std::move(t));
    }
    out["tools"] = std::move(tools);
  }
  return out;
}

}  // namespace

std::filesystem::path mcp_config_path(const std::filesystem::path& workspace) {
  return platform::WorkspacePaths{workspace}.mcp_json();
}

Result<McpConfig> parse_mcp_config(std::string_view bytes) {
  auto doc = json::parse_strict(bytes);
  if (!doc) return doc.error();
  McpConfig config;
  // There is one declared key, so the field index is ignored. Entries with equal names are all
  // kept, in file order; `McpManager::client` takes the first match.
  auto st = doc->read_record(doc->root(), "struct McpConfig", kConfigFields,
                             [&](std::size_t, const SourceValue& v) -> Status {
                               return doc->read_elements(v, [&](const SourceValue& item) -> Status {
                                 auto server = read_server(*doc, item);
                                 if (!server) return server.error();
                                 config.servers.push_back(std::move(*server));
                                 return {};
                               });
                             });
  if (!st) return st.error();
  return config;
}

// The text depends on the list alone; no servers gives an object whose "servers" is an empty
// array, not an empty file.
std::string mcp_config_text(const std::vector<McpServerConfig>& servers) {
  Json list = Json::array();
  for (const McpServerConfig& server : servers) list.push_back(server_json(server));
  Json root = Json::object();
  root["servers"] = std::move(list);
  return json::dump_pretty(root);
}

Result<McpConfigFile> read_mcp_config_file(const std::filesystem::path& workspace) {
  const std::filesystem::path path = mcp_config_path(workspace);
  auto bytes = fs::read_file(path);
  if (!bytes) {
    // `bytes` stays unset only for a missing file. An empty file goes on to the parser with
    // `bytes` set to an empty string.
    if (bytes.error().kind == ErrorKind::NotFound) return McpConfigFile{};
    return at_path(path, cause_of(bytes.error()));
  }
  if (!text::is_valid_utf8(*bytes)) return at_path(path, "the file is not valid UTF-8 text");
  auto config = parse_mcp_config(*bytes);
  if (!config) return at_path(path, config.error().message);
  // Bytes and list come from the same read, so a hash of the bytes describes exactly this list
  // even if the file changes on disk meanwhile.
  return McpConfigFile{std::move(*bytes), std::move(*config)};
}

Result<McpConfig> McpConfig::load(const std::filesystem::path& workspace) {
  auto file = read_mcp_config_file(workspace);
  if (!file) return std::move(file).error();
  return std::move(file->config);
}

Status McpConfig::save(const std::filesystem::path& workspace, const std::vector<McpServerConfig>& servers) {
  const std::filesystem::path path = mcp_config_path(workspace);
  const std::filesystem::path folder = path.parent_path();
  std::error_code ec;
  // A folder that exists already is no error for `create_directories`.
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error(ErrorKind::Io, folder.string() + ": " + ec.message());
  fs::WriteOptions options;
  // The folder was made above, where a failure names the folder instead of the file.
  options.create_parents = false;
  if (auto st = fs::write_file_atomic(path, mcp_config_text(servers), options); !st) {
    // The kind of the failed write is kept here, unlike in `at_path`.
    return Error(st.error().kind, path.string() + ": " + cause_of(st.error()));
  }
  return {};
}

bool is_http(const McpServerConfig& server) {
  return server.transport == McpTransport::Http && server.url && !text::is_blank(*server.url);
}

// Acceptance is not asked for, so these entries must not be used to start a server, expand a
// placeholder or send a request; `load_accepted_mcp_config` serves those callers.
std::vector<McpServerConfig> mcp_servers_or_empty(const std::filesystem::path& workspace) {
  auto config = McpConfig::load(workspace);
  return config ? std::move(config->servers) : std::vector<McpServerConfig>{};
}

}  // namespace vessarin::agent::mcp_client
