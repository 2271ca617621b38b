// Hover, signature help, code actions, diagnostics and text edits.
#include <nlohmann/json.hpp>

#include <utility>

#include "lsp/reader_fields.hpp"
#include "lsp/readers.hpp"
#include "util/text.hpp"

namespace vessarin::lsp {

namespace {

using fields::is_array;
using fields::is_object;
using fields::is_text;
using fields::member;
using fields::number;
using fields::number_member;
using fields::text_member;

// True when cutting `s` at byte `offset` splits no UTF-8 character: a byte of the form 10xxxxxx
// continues one, and the very end of the text is a valid cut. In "é)" (bytes C3 A9 29) offset 1 is
// refused, since A9 & C0 is 80, while 0, 2 and 3 pass.
bool on_char_boundary(std::string_view s, std::size_t offset) {
  if (offset >= s.size()) return offset == s.size();
  return (static_cast<unsigned char>(s[offset]) & 0xC0) != 0x80;
}

// The signature the reply chose: "activeSignature" when it names one, else
// the first.
const Json* chosen_signature(const Json* signatures, const Json* result) {
  // The array must not be empty, since index 0 is the fallback. With two signatures, an
  // "activeSignature" of 2 is out of range and gives the first.
  std::size_t index = 0;
  if (auto active = number_member(result, "activeSignature"); active && *active < signatures->size()) index = *active;
  return &(*signatures)[index];
}

// Finds where parameter number `active` lies in `label`. It indexes the server's own "parameters"
// array, not LspSignatureHelp::parameters, which leaves out entries without a usable label and so
// may be shorter.
std::optional<std::pair<std::uint32_t, std::uint32_t>> active_span(const Json* signature, std::string_view label,
                                                                   std::uint32_t active) {
  const Json* params = member(signature, "parameters");
  if (!is_array(params) || params->size() <= active) return std::nullopt;
  const Json* param = &(*params)[active];
  const Json* param_label = member(param, "label");
  if (param_label == nullptr) return std::nullopt;
  if (param_label->is_array() && param_label->size() >= 2) {
    return std::pair{number(&(*param_label)[0]).value_or(0), number(&(*param_label)[1]).value_or(0)};
  }
  // A text label carries no position, so its first occurrence in the signature is taken. In "f(int
  // a, int b)" the label "int b" is found at 9 and gives (9, 14).
  if (param_label->is_string()) {
    const std::string needle = fields::clean_text(param_label->get_ref<const std::string&>());
    const std::size_t at = label.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    return std::pair{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + needle.size())};
  }
  return std::nullopt;
}

}  // namespace

// Both object forms keep their text under "value", so one lookup serves them; a MarkupContent's
// kind and a MarkedString's language are dropped.
std::optional<std::string> markup_to_text(const Json* value) {
  if (is_text(value)) return fields::text(value);
  // An object without a text "value" (a MarkedString naming only its
  // language) carries nothing to show.
  if (is_object(value)) return text_member(value, "value");
  return std::nullopt;
}

std::optional<LspHover> read_hover(const Json* result) {
  if (result == nullptr || result->is_null()) return std::nullopt;
  const Json* contents = result;
  // A result without "contents" is itself read as the contents, so a bare text or array still
  // gives a hover.
  if (const Json* inner = member(result, "contents")) contents = inner;

  std::optional<std::string> hover_text;
  if (contents->is_object()) {
    hover_text = markup_to_text(contents);
  } else if (contents->is_array()) {
    // Elements that carry no text are skipped and the others become paragraphs with an empty line
    // between them. When none has text, hover_text stays unset.
    std::vector<std::string> parts;
    for (const Json& element : *contents) {
      if (auto part = markup_to_text(&element)) parts.push_back(std::move(*part));
    }
    if (!parts.empty()) hover_text = text::join(parts, "\n\n");
  } else if (contents->is_string()) {
    hover_text = fields::text(contents);
  }
  // Tested on the joined text, because an array of empty strings joins into nothing but line
  // breaks.
  if (!hover_text || text::is_blank(*hover_text)) return std::nullopt;
  return LspHover{std::move(*hover_text), read_lsp_range(member(result, "range"))};
}

std::optional<std::string> read_parameter_label(const Json* value, std::string_view signature_label) {
  const Json* label = member(value, "label");
  if (label == nullptr) return std::nullopt;
  if (label->is_string()) return fields::text(label);
  if (!label->is_array() || label->size() < 2) return std::nullopt;
  auto start = number(&(*label)[0]);
  auto end = number(&(*label)[1]);
  // Both ends must be readable, in order and inside the signature before they are used to cut it.
  // In "f(int a)", 8 bytes long, the pair [2, 7] gives "int a" and [2, 9] is refused.
  if (!start || !end || *start > *end || *end > signature_label.size()) return std::nullopt;
  if (!on_char_boundary(signature_label, *start) || !on_char_boundary(signature_label, *end)) return std::nullopt;
  return std::string(signature_label.substr(*start, *end - *start));
}

std::optional<LspSignatureHelp> read_signature_help(const Json* result) {
  const Json* signatures = member(result, "signatures");
  if (!is_array(signatures) || signatures->empty()) return std::nullopt;
  const Json* signature = chosen_signature(signatures, result);
  auto label = text_member(signature, "label");
  if (!label) return std::nullopt;

  LspSignatureHelp help;
  // Filled in before the parameters are read, because their offset pairs are cut out of
  // help.label.
  help.label = std::move(*label);
  help.documentation = fields::documentation(member(signature, "documentation"));
  if (const Json* params = member(signature, "parameters"); is_array(params)) {
    for (const Json& param : *params) {
      if (auto name = read_parameter_label(&param, help.label)) help.parameters.push_back(std::move(*name));
    }
  }
  // The reply's own "activeParameter" wins whenever it is there, readable or
  // not; the signature's counts only without it.
  const Json* active = member(result, "activeParameter");
  if (active == nullptr) active = member(signature, "activeParameter");
  // An unreadable number leaves active_parameter and active_span both unset. A number past the
  // last parameter is kept, but active_span then finds nothing for it.
  help.active_parameter = number(active);
  if (help.active_parameter) help.active_span = active_span(signature, help.label, *help.active_parameter);
  return help;
}

std::optional<LspCodeAction> read_code_action(const Json* value, const JsonValue& owner) {
  // A bare text becomes an action with a title only, with no edit or command behind it.
  if (is_text(value)) return LspCodeAction{*fields::text(value), std::nullopt, nullptr, nullptr, false};
  auto title = text_member(value, "title");
  if (!title) return std::nullopt;
  LspCodeAction action;
  action.title = std::move(*title);
  action.kind = text_member(value, "kind");
  action.edit = fields::verbatim(member(value, "edit"), owner);
  // For a bare command this member is the identifier, a text; for a code action it is a whole
  // Command object. Both are kept as they came, so a user of the field has to look at the JSON
  // type.
  action.command = fields::verbatim(member(value, "command"), owner);
  const Json* preferred = member(value, "isPreferred");
  // Only a JSON true counts; the type test comes first because get<bool>() throws on other types.
  action.is_preferred = preferred != nullptr && preferred->is_boolean() && preferred->get<bool>();
  return action;
}

std::vector<LspCodeAction> read_code_actions(const Json* result, const JsonValue& owner) {
  return fields::read_each<LspCodeAction>(result, [&](const Json* element) { return read_code_action(element, owner); });
}

std::optional<LspDiagnostic> read_diagnostic(const Json* value, std::string_view uri) {
  auto message = text_member(value, "message");
  if (!message || text::is_blank(*message)) return std::nullopt;
  LspDiagnostic diagnostic;
  diagnostic.uri = fields::clean_text(std::string(uri));
  diagnostic.message = std::move(*message);
  diagnostic.source = text_member(value, "source");
  // A code may be a text or a number. A number keeps its JSON spelling, so 2304 becomes "2304" and
  // a negative -1 becomes "-1".
  if (const Json* code = member(value, "code")) {
    if (code->is_string()) {
      diagnostic.code = fields::text(code);
    } else if (code->is_number()) {
      diagnostic.code = json::dump_compact(*code);
    }
  }
  // A diagnostic without a readable range is kept and placed at 0:0, the start of the document.
  diagnostic.range = read_lsp_range(member(value, "range")).value_or(LspRange{});
  // An absent severity becomes 0, which ends in the default branch together with unknown numbers
  // such as 7.
  switch (number_member(value, "severity").value_or(0)) {
    case 1: diagnostic.severity = DiagnosticSeverity::Error; break;
    case 2: diagnostic.severity = DiagnosticSeverity::Warning; break;
    case 3: diagnostic.severity = DiagnosticSeverity::Information; break;
    case 4: diagnostic.severity = DiagnosticSeverity::Hint; break;
    default: diagnostic.severity = DiagnosticSeverity::Unspecified; break;
  }
  return diagnostic;
}

std::vector<LspDiagnostic> read_published_diagnostics(const Json* diagnostics, std::string_view uri) {
  return fields::read_each<LspDiagnostic>(
      diagnostics, [&](const Json* element) { return read_diagnostic(element, uri); }, kMaxListedRecords);
}

std::optional<std::vector<LspTextEdit>> read_text_edits(const Json* value) {
  // An empty list and nullopt differ for the caller: the first means there is nothing to change,
  // the second that the answer cannot be used.
  std::vector<LspTextEdit> out;
  if (!is_array(value)) return out;
  out.reserve(value->size());
  for (const Json& element : *value) {
    const Json* range = member(&element, "range");
    if (!is_object(range) || member(range, "start") == nullptr || member(range, "end") == nullptr) {
      // Edits already read are given up too, since applying only part of a set would leave the
      // text half changed.
      return std::nullopt;
    }
    const Json* start = member(range, "start");
    const Json* end = member(range, "end");
    LspTextEdit edit;
    edit.range = LspRange{number_member(start, "line").value_or(0), number_member(start, "character").value_or(0),
                          number_member(end, "line").value_or(0), number_member(end, "character").value_or(0)};
    edit.new_text = text_member(&element, "newText").value_or(std::string());
    out.push_back(std::move(edit));
  }
  return out;
}

}  // namespace vessarin::lsp
