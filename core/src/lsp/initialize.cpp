/*
 * Builds the params of the initialize request as one JSON tree. Small helpers each return one
 * branch of the capabilities, and initialize_params joins them with the client's identity and the
 * root folder. Members are written in the order they are assigned, so moving an assignment changes
 * the bytes sent. What is announced here has to agree with what the answer readers accept, because
 * servers choose the shape of their answers by it.
 */
#include "lsp/initialize.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "util/version.hpp"

namespace vessarin::lsp {

namespace {

template <class Texts>
Json text_list(const Texts& items) {
  Json list = Json::array();
  for (std::string_view item : items) list.push_back(std::string(item));
  return list;
}

// A braced list cannot be deduced as Texts, so this overload gives it a type. The empty angle
// brackets in the call select the template; a plain call would prefer this non-template overload
// and recurse without end.
Json text_list(std::initializer_list<std::string_view> items) { return text_list<>(items); }

// With this flag false, a server has to state the feature in its initialize answer instead of
// registering it later.
Json no_dynamic_registration() { return Json::object({{"dynamicRegistration", false}}); }

Json link_support() { return Json::object({{"linkSupport", true}}); }

Json workspace_capabilities() {
  Json workspace = Json::object();
  workspace["workspaceFolders"] = true;
  workspace["configuration"] = true;
  workspace["applyEdit"] = false;
  workspace["symbol"] = no_dynamic_registration();
  return workspace;
}

Json completion_capabilities() {
  Json item = Json::object();
  item["snippetSupport"] = false;
  item["commitCharactersSupport"] = true;
  item["deprecatedSupport"] = true;
  item["documentationFormat"] = text_list({"plaintext"});
  // Lets a server send an edit with "insert" and "replace" ranges in place of "range";
  // read_completion_edit takes both forms.
  item["insertReplaceSupport"] = true;
  // Names the properties a server may leave out of the list and fill in when the item is resolved.
  item["resolveSupport"] = Json::object({{"properties", text_list({"documentation", "detail", "additionalTextEdits"})}});

  Json completion = Json::object();
  completion["dynamicRegistration"] = false;
  completion["completionItem"] = std::move(item);
  completion["contextSupport"] = true;
  return completion;
}

Json signature_help_capabilities() {
  Json information = Json::object();
  information["documentationFormat"] = text_list({"plaintext", "markdown"});
  information["parameterInformation"] = Json::object({{"labelOffsetSupport", true}});

  Json signature = Json::object();
  signature["dynamicRegistration"] = false;
  signature["signatureInformation"] = std::move(information);
  signature["contextSupport"] = true;
  return signature;
}

Json code_action_capabilities() {
  Json kinds = text_list({"quickfix", "refactor", "refactor.extract", "refactor.inline", "source",
                          "source.organizeImports"});
  Json action = Json::object();
  action["dynamicRegistration"] = false;
  action["codeActionLiteralSupport"] = Json::object({{"codeActionKind", Json::object({{"valueSet", std::move(kinds)}})}});
  action["isPreferredSupport"] = true;
  return action;
}

Json semantic_tokens_capabilities() {
  Json tokens = Json::object();
  tokens["dynamicRegistration"] = false;
  Json requests = Json::object();
  // Tokens are announced for a range only, not for a whole document.
  requests["range"] = true;
  requests["full"] = false;
  tokens["requests"] = std::move(requests);
  tokens["tokenTypes"] = text_list(kSemanticTokenTypes);
  tokens["tokenModifiers"] = text_list(kSemanticTokenModifiers);
  return tokens;
}

Json text_document_capabilities() {
  Json doc = Json::object();
  Json sync = Json::object();
  sync["dynamicRegistration"] = false;
  sync["didSave"] = false;
  sync["willSave"] = false;
  doc["synchronization"] = std::move(sync);
  doc["completion"] = completion_capabilities();

  Json diagnostics = Json::object();
  diagnostics["relatedInformation"] = false;
  diagnostics["versionSupport"] = true;
  // The protocol's tags Unnecessary (1) and Deprecated (2).
  diagnostics["tagSupport"] = Json::object({{"valueSet", Json::array({1, 2})}});
  doc["publishDiagnostics"] = std::move(diagnostics);

  Json hover = no_dynamic_registration();
  hover["contentFormat"] = text_list({"plaintext", "markdown"});
  doc["hover"] = std::move(hover);
  doc["signatureHelp"] = signature_help_capabilities();
  // Allows answers with "targetUri" and target ranges, which read_location_item reads beside plain
  // locations.
  doc["definition"] = link_support();
  doc["typeDefinition"] = link_support();
  doc["implementation"] = link_support();
  doc["references"] = no_dynamic_registration();
  // Allows a tree of symbols with "children", which flatten_document_symbol turns into a flat
  // list.
  doc["documentSymbol"] = Json::object({{"hierarchicalDocumentSymbolSupport", true}});
  // Matches read_folding_ranges, which keeps the start and end lines and no character positions.
  doc["foldingRange"] = Json::object({{"lineFoldingOnly", true}});
  Json rename = no_dynamic_registration();
  rename["prepareSupport"] = false;
  doc["rename"] = std::move(rename);
  doc["codeAction"] = code_action_capabilities();
  doc["formatting"] = no_dynamic_registration();
  doc["rangeFormatting"] = no_dynamic_registration();
  doc["onTypeFormatting"] = no_dynamic_registration();
  doc["semanticTokens"] = semantic_tokens_capabilities();
  doc["inlayHint"] = no_dynamic_registration();
  return doc;
}

}  // namespace

ClientIdentity this_client() { return ClientIdentity{static_cast<std::int64_t>(::getpid()), version()}; }

// The result depends on the two arguments and constants alone; nothing about the process is looked
// up here.
Json initialize_params(std::string_view root_uri, const ClientIdentity& client) {
  Json params = Json::object();
  params["processId"] = client.process_id;
  Json info = Json::object();
  info["name"] = kProductName;
  info["version"] = client.version;
  params["clientInfo"] = std::move(info);
  // The same URI goes into "rootUri" and the folder list, so a server that reads either one gets
  // the same root.
  params["rootUri"] = std::string(root_uri);
  Json folder = Json::object();
  folder["uri"] = std::string(root_uri);
  folder["name"] = "root";
  // Json::array states the type outright, so the single folder stays wrapped in a list.
  params["workspaceFolders"] = Json::array({std::move(folder)});
  Json capabilities = Json::object();
  capabilities["workspace"] = workspace_capabilities();
  capabilities["textDocument"] = text_document_capabilities();
  params["capabilities"] = std::move(capabilities);
  return params;
}

// Asks for the process id on each call, so the bytes differ from one process to another even for
// the same root.
Json initialize_params(std::string_view root_uri) { return initialize_params(root_uri, this_client()); }

}  // namespace vessarin::lsp
