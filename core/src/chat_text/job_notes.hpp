// Reading back the finish lines of background jobs that a run writes into a
// note ("[background job 12 finished, exit 0, after 3.5s] $ make test — collect
// its output with BashOutput …"), so the transcript can list finished jobs and
// mark a notice whose job failed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::chat_text {

struct BackgroundJobNote {
  std::uint64_t job_id = 0;
  std::string exit;     // the exit status as written, e.g. "0"
  std::string seconds;  // the duration as written, without its "s"
  std::string command;
  bool operator==(const BackgroundJobNote&) const = default;
};

// The lines of a text, split at line feeds; a carriage return before a line
// feed belongs to the break.
class TextLines {
 public:
  explicit TextLines(std::string_view text) : text_(text) {}
  std::optional<std::string_view> next();

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool done_ = false;
};

// One line (white space around it ignored) read as a finish line; nullopt when
// it is not one.
std::optional<BackgroundJobNote> parse_background_job_line(std::string_view line);

// The next finish line of `lines`, skipping every line that is not one.
std::optional<BackgroundJobNote> next_background_job_note(TextLines& lines);

// Every finish line of the text, in line order.
std::vector<BackgroundJobNote> parse_background_job_notes(std::string_view text);

}  // namespace vessarin::chat_text
