// Every answer a language server gives is read by the readers of lsp/: a
// server is an outside program and may send anything that parses as JSON.
// Whatever it sends, each reader returns without a crash, keeps its cap and
// hands back only texts that are valid UTF-8 and labels that are not blank.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lsp/readers.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

using namespace vessarin;
using namespace vessarin::lsp;

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

void read_all(const Json* value) {
  (void)read_lsp_range(value);
  (void)read_completion_edit(value);
  (void)read_location_item(value);
  (void)markup_to_text(value);
  (void)read_parameter_label(value, "f(int a, char* b)");
  (void)read_code_action(value);
  (void)read_diagnostic(value, "file:///d");

  const LspCompletionList completion = read_completion_response(value);
  for (const LspCompletionItem& item : completion.items) {
    check(!item.label.empty() && text::trim(item.label) == item.label && text::is_valid_utf8(item.label));
  }
  if (auto item = read_completion_item(value)) check(!item->label.empty());

  check(read_location_list(value).size() <= kMaxListedRecords);
  check(read_symbol_list(value, "file:///d").size() <= kMaxListedRecords);
  std::vector<LspLocation> flat;
  flatten_document_symbol(value, "file:///d", flat);
  check(flat.size() <= kMaxListedRecords);
  for (const LspLocation& symbol : flat) check(!symbol.name.empty());
  check(read_folding_ranges(value).size() <= kMaxListedRecords);
  check(read_published_diagnostics(value, "file:///d").size() <= kMaxListedRecords);

  if (auto hover = read_hover(value)) check(!text::is_blank(hover->text) && text::is_valid_utf8(hover->text));
  if (auto help = read_signature_help(value)) {
    for (const std::string& parameter : help->parameters) check(text::is_valid_utf8(parameter));
  }
  (void)read_code_actions(value);
  (void)read_text_edits(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  const Json& value = *parsed;
  read_all(&value);
  // The same value where the answers nest their parts.
  for (const char* key : {"items", "contents", "signatures", "children", "location", "diagnostics", "label"}) {
    const Json wrapped = Json::object({{key, value}});
    read_all(&wrapped);
    const Json listed = Json::array({wrapped});
    read_all(&listed);
  }
  return 0;
}
