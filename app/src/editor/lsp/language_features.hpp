// What the editor's views ask of the language servers, and all they know of
// the link: `LanguageFeatures` is the face of the editor's language server
// area (lsp_client.hpp is its one implementation). A view announces its
// document, asks for completion, hover, signature help, the outline,
// semantic tokens and inlay hints, and takes the replies meant for it; the
// worker thread, the channels and the root search stay behind it. Every
// call runs on the UI thread and none blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/base/document.hpp"
#include "editor/base/selections.hpp"
#include "lsp/messages.hpp"
#include "lsp/server_messages.hpp"
#include "lsp/worker.hpp"

namespace vessarin::editor {

// Which server a file goes to and the project root it is opened under.
struct ServerTarget {
  std::string server_id;
  std::filesystem::path root;
  std::string root_uri;
  bool operator==(const ServerTarget&) const = default;
};

// The replies the link hands the shown view for the rest of the frame.
struct ViewReplies {
  std::vector<lsp::event::Completion> completion;
  std::vector<lsp::event::Hover> hover;
  std::vector<lsp::event::SignatureHelp> signature;
  std::vector<lsp::event::Navigation> navigation;
  std::vector<lsp::event::Unanswered> unanswered;
};

class LanguageFeatures {
 public:
  virtual ~LanguageFeatures() = default;

  // Servers are switched on for the active file this frame.
  virtual bool switched_on() const = 0;
  // Whether a file-type key has a server here.
  virtual bool server_available(std::string_view key) = 0;
  // A file's server target: the outer nothing while it is still being
  // looked for (off the frame), the inner one when the key has no server.
  virtual std::optional<std::optional<ServerTarget>> lookup_target(std::string_view key,
                                                                   const std::filesystem::path& path) = 0;
  // The target once answered, else nothing.
  std::optional<ServerTarget> target_for(std::string_view key, const std::filesystem::path& path) {
    return lookup_target(key, path).value_or(std::nullopt);
  }

  // The worker is there to take commands; `connect` starts it (a repaint is
  // asked through `repaint` whenever it has news).
  virtual bool connected() const = 0;
  virtual void connect(lsp::RepaintWaker repaint) = 0;
  // Posts a command; dropped without a worker.
  virtual void send(lsp::LspCommand command) = 0;
  // The token of the next request sent by `send`.
  virtual std::uint64_t take_request_token() = 0;

  // The requests of the view: nothing sent and (false, 0) without a worker,
  // while switched off, or when the key has no server; else the token.
  virtual std::pair<bool, std::uint64_t> request_completion(std::string_view key, const std::filesystem::path& path,
                                                            std::int32_t version, std::uint32_t line,
                                                            std::uint32_t character, std::uint32_t trigger_kind,
                                                            std::optional<std::string> trigger_character) = 0;
  // Semantic tokens (`semantic`) or inlay hints over lines [first, last).
  virtual void request_range_features(std::string_view key, const std::filesystem::path& path, std::int32_t version,
                                      bool semantic, std::uint32_t first_line, std::uint32_t last_line) = 0;
  virtual std::pair<bool, std::uint64_t> send_navigation(std::string_view key, const std::filesystem::path& path,
                                                         std::int32_t version, std::uint32_t line,
                                                         std::uint32_t character, lsp::NavigationKind kind,
                                                         std::string text) = 0;

  // Every event waiting now, without blocking: the view's kinds returned,
  // the rest filed behind the interface.
  virtual ViewReplies take_view_replies() = 0;
  // The semantic tokens and inlay hints replies filed since the last take.
  virtual std::vector<lsp::event::SemanticTokens> take_semantic_tokens() = 0;
  virtual std::vector<lsp::event::InlayHints> take_inlay_hints() = 0;
  // The diagnostics published for a document, possibly none.
  virtual std::span<const lsp::LspDiagnostic> diagnostics_for(std::string_view uri) const = 0;

 protected:
  LanguageFeatures() = default;
  LanguageFeatures(const LanguageFeatures&) = default;
  LanguageFeatures& operator=(const LanguageFeatures&) = default;
};

// The primary caret as a language server position: its line and the UTF-16
// units from the line's start (the caret capped at the text's end).
std::pair<std::uint32_t, std::uint32_t> cursor_lsp_position(const ViewSelections& selections,
                                                            const EditorDocument& document);

// The 32-bit version a document goes to the servers with.
inline std::int32_t lsp_document_version(std::uint64_t version) {
  return static_cast<std::int32_t>(version & 0x7fffffffu);
}

// The largest document announced, in bytes, and changed, in characters.
inline constexpr std::size_t kMaxLspDocument = 2'000'000;

}  // namespace vessarin::editor
