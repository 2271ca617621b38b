// The commit graph's pure helpers: status words and colours, the palette and
// its parsing, the graph area's width, author initials and their colour, and
// the list of rows under an expanded commit, and decoding an author picture.
#include "source_control/graph.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/files.hpp"
#include "ui/image.hpp"

namespace vessarin::source_control {
namespace {

TEST(GraphHelpers, StatusLettersGiveTheirWordsAndColours) {
  struct Case {
    std::string status;
    std::string_view word;
    ui::Color32 color;
  };
  const std::vector<Case> cases = {
      {"!", "conflict", ui::Color32::rgb(208, 87, 87)},  {"A", "added", ui::Color32::rgb(63, 174, 90)},
      {"C75", "copied", ui::Color32::rgb(74, 158, 214)}, {"D", "deleted", ui::Color32::rgb(208, 87, 87)},
      {"M", "modified", ui::Color32::rgb(216, 162, 0)},  {"R100", "renamed", ui::Color32::rgb(74, 158, 214)},
      {"U", "untracked", ui::Color32::rgb(63, 174, 90)}, {"T", "changed", ui::Color32::rgb(160, 160, 160)},
      {"", "changed", ui::Color32::rgb(160, 160, 160)},
  };
  for (const auto& c : cases) {
    // Only the letter decides: the number after a copy or rename, as in "C75" or "R100", is
    // dropped. An unknown letter and an empty status both fall back to "changed" in grey.
    const char letter = status_letter(c.status);
    EXPECT_EQ(status_kind_name(letter), c.word) << c.status;
    EXPECT_EQ(status_kind_color(letter), c.color) << c.status;
  }
}

TEST(GraphHelpers, PaletteAndAreaWidth) {
  EXPECT_EQ(lane_color(0), ui::Color32::rgb(0x4a, 0x9e, 0xd6));
  EXPECT_EQ(lane_color(9), ui::Color32::rgb(0x3f, 0xae, 0x5a));
  EXPECT_EQ(parse_hex_color("#C678DD"), ui::Color32::rgb(0xc6, 0x78, 0xdd));
  // A colour is '#' and exactly six hex digits. These are empty, too short, without '#', with a
  // wrong digit and too long, and all give the same grey instead of an error.
  for (const std::string_view bad : {"", "#12345", "123456", "#12345g", "#1234567"})
    EXPECT_EQ(parse_hex_color(bad), ui::Color32::rgb(160, 160, 160)) << bad;
  // The widths fit 15 for the first lane and 11 for each further one: three lanes give 15 + 2 * 11
  // = 37, and twelve are held to four, 15 + 3 * 11 = 48. No lanes count as one.
  EXPECT_FLOAT_EQ(graph_area_width(0), 15);
  EXPECT_FLOAT_EQ(graph_area_width(1), 15);
  EXPECT_FLOAT_EQ(graph_area_width(3), 37);
  EXPECT_FLOAT_EQ(graph_area_width(12), 48);  // four lanes at most
  EXPECT_FLOAT_EQ(lane_x(100, 2), 129);
}

TEST(GraphHelpers, InitialsTakeTheFirstTwoWords) {
  EXPECT_EQ(avatar_initials("Rir Vuroreze"), "RV");
  // Leading and repeated spaces make no empty words, and the third word is ignored.
  EXPECT_EQ(avatar_initials("  ada  lovelace byron "), "AL");
  EXPECT_EQ(avatar_initials("plato"), "P");
  EXPECT_EQ(avatar_initials(""), "");
  EXPECT_EQ(avatar_initials("\xc3\xa9mile zola"), "\xc3\xa9Z");  // a non-ASCII letter stays whole
  // h = (h * 31 + b) mod 256 over the bytes, then mod 8.
  unsigned h = 0;
  // The cast keeps bytes above 127 positive where char is signed; otherwise non-ASCII names would
  // get another result.
  for (const char c : std::string("Rir Vuroreze")) h = (h * 31 + static_cast<unsigned char>(c)) % 256;
  EXPECT_EQ(avatar_color_index("Rir Vuroreze"), h % 8);
  EXPECT_EQ(avatar_color_index(""), 0u);
}

// Sets the hash alone, which is what build_graph_rows compares with the expanded commit.
git::HistoryRow graph_row_of(std::string hash) {
  git::HistoryRow row;
  row.commit.hash = std::move(hash);
  return row;
}

// Expands commit b of a, b and c in every state its file list can have. The details follow their
// commit, so they start at index 2, and c moves down behind them.
TEST(GraphRows, AnExpandedCommitListsItsFilesOrItsState) {
  const std::vector<git::HistoryRow> history = {graph_row_of("a"), graph_row_of("b"), graph_row_of("c")};
  std::map<std::string, CommitFilesEntry, std::less<>> files;
  EXPECT_EQ(build_graph_rows(history, std::nullopt, files).size(), 3u);

  // The map has no entry for b yet; that counts as loading, not as a commit without files.
  auto rows = build_graph_rows(history, std::string("b"), files);  // not asked yet: loading
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2].kind, GraphRowKind::DetailsLoading);
  EXPECT_EQ(rows[2].commit, 1u);

  files["b"] = CommitFilesEntry{CommitFilesState::Failed, {}, "bad object"};
  rows = build_graph_rows(history, std::string("b"), files);
  EXPECT_EQ(rows[2].kind, GraphRowKind::DetailsFailed);
  EXPECT_EQ(rows[2].error, "bad object");

  files["b"] = CommitFilesEntry{CommitFilesState::Loaded, {}, {}};
  EXPECT_EQ(build_graph_rows(history, std::string("b"), files)[2].kind, GraphRowKind::NoFiles);

  // With 83 files and 3 reported as left over, 80 are listed. The rows are then 3 commits, 80
  // files and one "more" row, 84 in all, with the "more" row at index 82.
  CommitFilesEntry many{CommitFilesState::Loaded, {}, {}};
  for (int i = 0; i < 83; ++i) many.files.push_back({"M", "f" + std::to_string(i), {}});
  many.files[0] = {"R90", "new.txt", "old.txt"};
  files["b"] = many;
  rows = build_graph_rows(history, std::string("b"), files);
  ASSERT_EQ(rows.size(), 3u + kExpandedFilesShown + 1);
  EXPECT_EQ(rows[2].kind, GraphRowKind::File);
  EXPECT_EQ(rows[2].old_path, "old.txt");
  EXPECT_EQ(rows[2 + kExpandedFilesShown].kind, GraphRowKind::MoreFiles);
  EXPECT_EQ(rows[2 + kExpandedFilesShown].more, 3u);
  EXPECT_EQ(rows.back().kind, GraphRowKind::Commit);
  EXPECT_EQ(rows.back().commit, 2u);
}

TEST(CommitAvatarDecode, APictureIsReadyAndAnythingElseUnavailable) {
  vessarin::testing::TempDir dir;
  // 3 x 2 pixels of four bytes each make the 24 bytes.
  ASSERT_TRUE(ui::write_image_file(dir.path() / "a.png", ui::RgbaImage{3, 2, std::vector<std::uint8_t>(24, 9)}).ok());
  const CommitAvatar ready = decode_commit_avatar(vessarin::testing::read_text(dir.path() / "a.png"), nullptr);
  EXPECT_EQ(ready.state, AvatarState::Ready);
  EXPECT_EQ(ready.width, 3);
  EXPECT_EQ(ready.height, 2);
  EXPECT_FALSE(ready.texture);  // no GL context here
  EXPECT_EQ(decode_commit_avatar("<html>no</html>", nullptr).state, AvatarState::Unavailable);
  EXPECT_EQ(decode_commit_avatar("", nullptr).state, AvatarState::Unavailable);
  // A PNG header declaring 40000 x 40000 pixels is refused before any decoding.
  std::string huge("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // Adds width and height as four bytes each, highest byte first, as PNG stores them.
  for (const std::uint32_t side : {40000u, 40000u})
    for (int shift = 24; shift >= 0; shift -= 8) huge.push_back(static_cast<char>((side >> shift) & 0xff));
  // The explicit lengths matter: the text holds zero bytes, and a plain C string would end at the
  // first one.
  huge += std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');
  const auto declared = ui::measure_image(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(huge.data()), huge.size()));
  // The size can be read from this header, so the refusal below is not caused by a header that
  // cannot be parsed.
  ASSERT_TRUE(declared);
  EXPECT_EQ(declared->width, 40000);
  EXPECT_EQ(decode_commit_avatar(huge, nullptr).state, AvatarState::Unavailable);
}

}  // namespace
}  // namespace vessarin::source_control
