/*
 * Reads background-job finish lines back into records. The walk starts in TextLines, which hands
 * out one line at a time; the line parser then cuts each line from left to right at fixed marker
 * texts, and the two note functions loop over that pair. A line that does not fit is skipped
 * without a report. The lines handed out are views into the caller's text, which must outlive the
 * walk, while a note holds its own strings.
 */
#include "chat_text/job_notes.hpp"

#include "util/text.hpp"

namespace vessarin::chat_text {

namespace {

constexpr std::string_view kJobNoteHead = "[background job ";
constexpr std::string_view kJobNoteFinished = " finished, exit ";
constexpr std::string_view kJobNoteAfter = ", after ";
constexpr std::string_view kJobNoteSecondsEnd = "s]";
constexpr std::string_view kJobNoteCollect = " \u2014 collect";

// A job id: decimal digits after at most one "+", fitting 64 bits.
std::optional<std::uint64_t> parse_job_id(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, so the value cannot wrap. At 1844674407370955161 a further
    // digit 5 still fits and gives UINT64_MAX, while a 6 lowers the limit to 1844674407370955160
    // and is turned down.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The text before `sep` in `s` and moves `s` past it; nullopt without `sep`.
std::optional<std::string_view> take_until(std::string_view& s, std::string_view sep) {
  const std::size_t at = s.find(sep);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view before = s.substr(0, at);
  // Reached only on a match, so a failed search leaves `s` as it was.
  s.remove_prefix(at + sep.size());
  return before;
}

}  // namespace

std::optional<std::string_view> TextLines::next() {
  if (done_) return std::nullopt;
  const std::size_t nl = text_.find('\n', pos_);
  std::string_view line;
  if (nl == std::string_view::npos) {
    line = text_.substr(pos_);
    // What follows the last line feed counts as a line even when empty: "a\n" gives "a" and then
    // "", and an empty text gives one empty line. The flag is what stops the walk after it.
    done_ = true;
  } else {
    line = text_.substr(pos_, nl - pos_);
    if (line.ends_with('\r')) line.remove_suffix(1);
    pos_ = nl + 1;
  }
  return line;
}

std::optional<BackgroundJobNote> parse_background_job_line(std::string_view line) {
  line = text::trim(line);
  if (line.size() < kJobNoteHead.size() || !line.starts_with(kJobNoteHead)) return std::nullopt;
  std::string_view rest = line.substr(kJobNoteHead.size());

  // Each cut searches only what the previous one left, so the markers must come in this order.
  // "[background job 12 finished, exit 0, after 3.5s] $ make" yields "12", "0" and "3.5", and
  // leaves " $ make".
  auto id_text = take_until(rest, kJobNoteFinished);
  if (!id_text) return std::nullopt;
  auto id = parse_job_id(text::trim(*id_text));
  if (!id) return std::nullopt;

  auto exit_text = take_until(rest, kJobNoteAfter);
  if (!exit_text) return std::nullopt;
  auto seconds_text = take_until(rest, kJobNoteSecondsEnd);
  if (!seconds_text) return std::nullopt;

  std::string_view command = text::trim(rest);
  if (command.starts_with("$ ")) command.remove_prefix(2);
  if (const std::size_t at = command.find(kJobNoteCollect); at != std::string_view::npos) {
    command = command.substr(0, at);
  }
  command = text::trim(command);
  // A finish line without a command is not a note.
  if (command.empty()) return std::nullopt;

  BackgroundJobNote note;
  note.job_id = *id;
  note.exit = text::trim(*exit_text);
  note.seconds = text::trim(*seconds_text);
  note.command = command;
  return note;
}

std::optional<BackgroundJobNote> next_background_job_note(TextLines& lines) {
  while (auto line = lines.next()) {
    if (auto note = parse_background_job_line(*line)) return note;
  }
  return std::nullopt;
}

std::vector<BackgroundJobNote> parse_background_job_notes(std::string_view text) {
  std::vector<BackgroundJobNote> notes;
  TextLines lines(text);
  while (auto note = next_background_job_note(lines)) notes.push_back(std::move(*note));
  return notes;
}

}  // namespace vessarin::chat_text
