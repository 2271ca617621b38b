/*
 * Checks the pure steps that prepare a session save, without touching any file: hashing a text,
 * choosing a title, turning attached documents and file contexts into JSON, and building the
 * fingerprint of a chat's state. The fingerprint tests start from one state and alter it piece by
 * piece, since two equal fingerprints mean that nothing to be saved has changed.
 */
#include "sessions/session_save.hpp"

#include <gtest/gtest.h>

#include <string>

#include "util/siphash.hpp"

namespace vessarin::sessions {
namespace {

TranscriptEntry entry(EntryRole role, std::string text) {
  TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

// The byte 0xFF does not occur in UTF-8, so it marks the end of a text without being mistaken for
// part of it. It is hashed for the empty text as well.
TEST(SessionSave, TextHashIsSipHashOfTheTextAndAClosingFfByte) {
  EXPECT_EQ(text_hash("abc"), siphash13(std::string("abc") + '\xFF'));
  EXPECT_NE(text_hash(""), 0u);
  EXPECT_NE(text_hash("ab"), text_hash("a"));
}

TEST(SessionSave, TitleCandidateFallsBackFromPromptToComposerToAttachments) {
  // The note comes first so that the title has to be taken from the first user entry and not from
  // the first entry.
  const std::vector<TranscriptEntry> with_prompt{entry(EntryRole::Note, "hi"), entry(EntryRole::User, "fix it")};
  struct Case {
    std::vector<TranscriptEntry> transcript;
    std::string composer;
    std::size_t images;
    std::size_t documents;
    std::string want;
  };
  // The first row has all sources at once, and the prompt wins. Composer text is trimmed, and a
  // blank one counts as none. A single attachment is named without a number; from two on the
  // number leads, as in "2 image attachment draft". An assistant's reply alone gives no title.
  const Case cases[] = {
      {with_prompt, "draft", 1, 1, "fix it"},
      {{}, "  draft text \n", 2, 0, "draft text"},
      {{}, "   ", 0, 0, ""},
      {{}, "   ", 1, 0, "Image attachment draft"},
      {{}, "", 2, 0, "2 image attachment draft"},
      {{}, "", 0, 1, "Document attachment draft"},
      {{}, "", 0, 3, "3 document attachment draft"},
      {{entry(EntryRole::Assistant, "reply")}, "", 0, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(title_candidate(c.transcript, c.composer, c.images, c.documents), c.want) << c.composer;
  }
}

// A workspace document is written by path, without its text. A pasted one has to carry its text,
// and an external one whose text was not loaded is dropped.
TEST(SessionSave, DraftDocumentsKeepWorkspacePathsAndLoadedTextsOnly) {
  AttachedDocument ws{"main.rs", "src/main.rs", 1, nullptr, 0, 0, DocumentSource::Workspace};
  AttachedDocument pasted{"notes.txt", "notes.txt", 2, std::make_shared<const std::string>("a\nb"), 3, 2,
                          DocumentSource::Paste};
  AttachedDocument unloaded{"gone.txt", "gone.txt", 3, nullptr, 0, 0, DocumentSource::External};
  const Json out = draft_documents_to_json({ws, pasted, unloaded});
  // The numeric fields of the documents do not appear in the output.
  EXPECT_EQ(json::dump_compact(out),
            R"([{"name":"main.rs","contextPath":"src/main.rs","source":"workspace"},)"
            R"({"name":"notes.txt","contextPath":"notes.txt","source":"paste","text":"a\nb"}])");
}

TEST(SessionSave, FileContextsNeedAPathAndContents) {
  EXPECT_EQ(file_context_from_json(Json::parse(R"({"path":"a","contents":"x","truncated":true})")),
            (FileContext{"a", "x", true}));
  // A truncated flag of the wrong type reads as false, whereas a missing or mistyped path or
  // contents refuses the whole value.
  EXPECT_EQ(file_context_from_json(Json::parse(R"({"path":"a","contents":"x","truncated":"yes"})")),
            (FileContext{"a", "x", false}));
  EXPECT_FALSE(file_context_from_json(Json::parse(R"({"path":"a"})")));
  EXPECT_FALSE(file_context_from_json(Json::parse(R"({"path":1,"contents":"x"})")));
  EXPECT_FALSE(file_context_from_json(Json::parse(R"(["a","x"])")));
  EXPECT_EQ(json::dump_compact(file_context_to_json({"a", "x", false})),
            R"({"path":"a","contents":"x","truncated":false})");
}

TEST(SessionSave, FingerprintSeesEverySavedPart) {
  std::vector<TranscriptEntry> t{entry(EntryRole::User, "hi")};
  const Json draft = Json::parse(R"({"input":"x"})");
  // Each comparison below starts again from this state, so a difference can come only from the
  // piece that was altered.
  const SaveFingerprint base = save_fingerprint(t, 1, draft, 1, "front", false);
  EXPECT_EQ(base, save_fingerprint(t, 1, draft, 1, "front", false));
  EXPECT_NE(base, save_fingerprint(t, 1, draft, 1, "front", true));    // only the pause flag
  EXPECT_NE(base, save_fingerprint(t, 2, draft, 1, "front", false));   // a provider message
  EXPECT_NE(base, save_fingerprint(t, 1, std::nullopt, 1, "front", false));
  EXPECT_NE(base, save_fingerprint(t, 1, draft, 1, "other", false));
  std::vector<TranscriptEntry> streamed = t;
  // The number of entries stays at one here: text added to the last entry while it streams must be
  // noticed by itself.
  streamed.back().text += " more";
  EXPECT_NE(base, save_fingerprint(streamed, 1, draft, 1, "front", false));
  streamed = t;
  // Role and text are unchanged; only the start time of the reasoning differs.
  streamed.back().reasoning_started = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(42));
  EXPECT_NE(base, save_fingerprint(streamed, 1, draft, 1, "front", false));
  const SaveFingerprint empty = save_fingerprint({}, 0, std::nullopt, 0, std::nullopt, false);
  // A chat with nothing to save has the default fingerprint, so a freshly made value already
  // stands for that state.
  EXPECT_EQ(empty, SaveFingerprint{});
}

}  // namespace
}  // namespace vessarin::sessions
