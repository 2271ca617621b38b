// The shown view's requests to its language server for completion, hover
// and signature help, and the intake of their replies: when a request goes
// out (the 100 ms completion throttle and the 350 ms hover rest read the
// toolkit's frame clock), which replies still fit the text, and the
// acceptance of a server's entry through `completionItem/resolve`. The
// hover and signature popups are drawn here too, at the view's popup places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "editor/base/file_tab.hpp"
#include "editor/complete/completion.hpp"
#include "lsp/records.hpp"
#include "ui/context.hpp"

namespace vessarin::editor {

struct EditorView;
class LanguageFeatures;
struct ViewReplies;

inline constexpr std::string_view kSignaturePopupId = "vessarin_editor_signature";
inline constexpr std::string_view kHoverPopupId = "vessarin_editor_hover";
inline constexpr float kSignatureMaxWidth = 520;
inline constexpr float kHoverMaxWidth = 420;
// The popup's top left from the pointer, clear of the pointer's arrow.
inline constexpr float kHoverOffsetX = 8;
inline constexpr float kHoverOffsetY = 12;
// A longer hover text is cut: it is laid out every frame it shows.
inline constexpr std::size_t kHoverShownChars = 4000;
inline constexpr double kCompletionThrottleSeconds = 0.100;
inline constexpr double kHoverRestSeconds = 0.350;

// The last completion request sent: its token, the popup's anchor then and
// the document version then.
struct CompletionRequest {
  std::uint64_t request_token = 0;
  std::size_t anchor = 0;
  std::uint64_t version = 0;
};

// A request whose reply is wanted: its token and the version it was sent for.
struct PendingReply {
  std::uint64_t request_token = 0;
  std::int32_t version = 0;
};

// An accepted entry waiting for its resolution, with the commit character
// typed to accept it (inserted after the entry).
struct AwaitingResolve {
  complete::CompletionEntry entry;
  std::uint64_t request_token = 0;
  std::uint64_t version = 0;
  std::size_t anchor = 0;  // the popup's word start when it was accepted
  std::optional<std::string> commit_character;
};

// The entry as "completionItem/resolve" sends it back, and one of its edits.
Json completion_item_to_json(const complete::CompletionEntry& entry);
Json completion_edit_to_json(const lsp::LspCompletionEdit& edit);

// The entry the operator accepted this frame, taken: sent for resolution
// when it carries data and no additional edits and a server is there (nothing
// inserted until the reply), else applied at once with the commit character
// after it.
void accept_completion(EditorView& view, EditorTab& tab, LanguageFeatures* client);

// The frame's requests: completion (throttled while the popup is open,
// trigger characters at once), hover after the rest, signature help on "("
// and ",". Runs after the keys, with the document announced.
void send_language_requests(EditorView& view, ui::Context& ctx, EditorTab& tab, LanguageFeatures& client);

// The frame's completion, hover and signature replies that still fit the
// view's document, token and version.
void take_language_replies(EditorView& view, EditorTab& tab, LanguageFeatures& client, const ViewReplies& replies);

// Without a server nothing waits: the popup lists the document's own entries.
void forget_language_requests(EditorView& view);

// The signature help above the caret and the hover text (with the
// diagnostics under the pointer) at the pointer; only while focused.
void show_signature_popup(EditorView& view, ui::Context& ctx);
void show_hover_popup(EditorView& view, ui::Context& ctx);

// The hover text: the diagnostics' messages under the pointer, then the
// server's text, cut to `kHoverShownChars`.
std::string hover_popup_text(const EditorView& view);

}  // namespace vessarin::editor
