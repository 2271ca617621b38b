// An extension.json arrives with a cloned repository or a shared pack: the
// manifest reader takes arbitrary bytes. Whatever it accepts is walked to
// the last tree node and cell; whatever it refuses is refused with one line
// that says where the fault stands.
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "extensions/manifest.hpp"

using namespace vessarin;
using namespace vessarin::extensions;

namespace {

// An empty value counts 0; otherwise dump() serializes the whole JSON value, so every nested part
// of it is read.
std::size_t touch(const JsonValue& value) { return value ? value->dump().size() : 0; }

std::size_t touch(const std::optional<ExtAction>& action) {
  if (!action) return 0;
  // The index must have an entry in kTypes; a valueless variant, whose index is the largest
  // size_t, aborts here too.
  if (action->kind.index() >= ExtAction::kTypes.size()) std::abort();
  const auto* mcp = std::get_if<ExtAction::InvokeMcp>(&action->kind);
  return 1 + (mcp ? touch(mcp->arguments) : 0);
}

std::size_t touch(const std::vector<ViewTreeNode>& nodes) {
  std::size_t n = 0;
  // Each node counts 1 plus its action and, by recursion, its children: a node without an action
  // over two bare leaves gives 1 + 0 + 2 = 3.
  for (const ViewTreeNode& node : nodes) n += 1 + touch(node.action) + touch(node.children);
  return n;
}

std::size_t touch(const ViewTable& table) {
  std::size_t n = touch(table.action) + (table.mcp ? touch(table.mcp->arguments) : 0);
  for (const ViewTableRow& row : table.items) {
    n += touch(row.action) + touch(row.cells);
    // Cells may be absent, but when present they must be a JSON object.
    if (row.cells && !row.cells->is_object()) std::abort();
  }
  return n;
}

// " at line {} column {}" closes the message.
bool ends_with_position(std::string_view message) {
  // The last match counts, so the same words earlier in the message do not matter.
  const std::size_t at = message.rfind(" at line ");
  if (at == std::string_view::npos) return false;
  std::string_view rest = message.substr(at + 9);
  // Strips the leading digits from rest and tells whether there were any. With "3 column 14" the
  // first call leaves " column 14", dropping 8 characters leaves "14", and the second call leaves
  // nothing, so the check holds; "14." would leave the dot and fail.
  const auto digits = [&] {
    std::size_t i = 0;
    while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i;
    rest.remove_prefix(i);
    return i > 0;
  };
  if (!digits() || !rest.starts_with(" column ")) return false;
  rest.remove_prefix(8);
  // digits() has to run first, since it shortens the rest that empty() then tests.
  return digits() && rest.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto manifest = parse_manifest(input);
  if (!manifest) {
    const std::string& message = manifest.error().message;
    if (manifest.error().kind != ErrorKind::InvalidData || message.find('\n') != std::string::npos ||
        !ends_with_position(message)) {
      std::abort();
    }
    return 0;
  }
  std::size_t n = 0;
  // Wrapping the action selects the overload that checks the variant index.
  for (const CommandContribution& c : manifest->commands) n += touch(std::optional<ExtAction>(c.action));
  for (const ToolContribution& t : manifest->tools) n += touch(std::optional<ExtAction>(t.action));
  if (manifest->status_bar) n += touch(manifest->status_bar->action);
  for (const ViewContribution& view : manifest->views) {
    for (const ViewTree& tree : view.trees) n += touch(tree.nodes);
    for (const ViewTable& table : view.tables) n += touch(table);
    for (const ViewBlock& block : view.blocks) {
      // Checked before the get_if calls, which pass over kinds they do not name.
      if (block.kind.index() >= ViewBlock::kTypes.size()) std::abort();
      if (const auto* tree = std::get_if<ViewTree>(&block.kind)) n += touch(tree->nodes);
      if (const auto* table = std::get_if<ViewTable>(&block.kind)) n += touch(*table);
      if (const auto* card = std::get_if<ViewCard>(&block.kind)) n += card->mcp ? touch(card->mcp->arguments) : 0;
    }
  }
  // Reads the total, so the sums of the walk are used.
  if (n == SIZE_MAX) std::abort();
  return 0;
}
