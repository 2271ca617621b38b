// A language server's output is read frame by frame: whatever bytes a server
// writes, split anywhere, the frame reader neither crashes nor allocates past
// its bound, and every message it yields goes through the message handler
// (as a server with one open document and pending requests of every kind)
// without a crash.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lsp/framing.hpp"
#include "lsp/server_messages.hpp"

using namespace vessarin;
using namespace vessarin::lsp;

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  LanguageServer server;
  server.root_uri = "file:///w";
  server.documents["file:///w/a.c"] = OpenDocument{"int a;", "c", 1};
  const PendingKind kinds[] = {
      PendingKind::Definition, PendingKind::TypeDefinition, PendingKind::Implementation, PendingKind::References,
      PendingKind::DocumentSymbols, PendingKind::WorkspaceSymbols, PendingKind::FoldingRanges, PendingKind::Completion,
      PendingKind::CompletionResolve, PendingKind::Hover, PendingKind::SignatureHelp, PendingKind::Rename,
      PendingKind::CodeAction, PendingKind::Formatting, PendingKind::SemanticTokens, PendingKind::InlayHints};
  std::int64_t id = 2;
  for (PendingKind kind : kinds) server.pending[id++] = PendingEntry{"file:///w/a.c", 1, 1, 0, 1, kind};
  LspEvents events = make_channel<LspEvent>();

  // The first byte picks the piece size, so splits land everywhere.
  const std::size_t piece = size == 0 ? 1 : 1 + static_cast<std::uint8_t>(bytes[0]) % 64;
  LspFrameReader reader;
  for (std::size_t at = 0; at < bytes.size() && !reader.ended(); at += piece) {
    reader.feed(bytes.substr(at, piece), [&](Json message) {
      handle_server_message(server, message, events, {});
      return true;
    });
  }
  while (auto event = events->try_recv()) {
    if (auto* diagnostics = std::get_if<event::Diagnostics>(&*event)) {
      check(diagnostics->diagnostics.size() <= kMaxListedRecords);
      check(diagnostics->uri == "file:///w/a.c");
    }
  }
  return 0;
}
