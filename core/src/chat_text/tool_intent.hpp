// The short phrase a transcript row shows beside a tool call: the intent the
// agent stated, its query, note or command, the file it touched, or a digest
// of its first scalar arguments. Read from the call's one-line description
// (the tool name, a space and the arguments, normally JSON) every frame, so it
// never fails and tolerates argument text that was cut off.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::chat_text {

// Empty when the row should show no intent.
std::string tool_call_intent(std::string_view description);

// The string value of the first `"key"` in the text, read without parsing
// JSON (so cut or slightly broken argument text still gives its fields): the
// first ":" after the key, white space, an opening quote, then characters up
// to an unescaped quote, a backslash taking the next character literally.
// nullopt when any of that is missing or the text ends inside the value.
std::optional<std::string> find_json_string_field(std::string_view text, std::string_view key);

// The text without leading white space, one leading "→" (or else "->") and
// the white space after it; trailing white space stays.
std::string_view strip_arrow_prefix(std::string_view text);

// "key: value" for the first `limit` fields of a JSON object text (in text
// order) whose value is a string (shortened in the middle to 36 characters),
// a number (as written) or a boolean; other fields are skipped. Empty when
// the text is not a JSON object.
std::vector<std::string> scalar_field_pairs(std::string_view object_text, std::size_t limit);

}  // namespace vessarin::chat_text
