// Reading an AskUser question and screening it before it reaches the
// operator: the option reader, the full-access approval test (a run with full
// access need not ask for permission) and the process-question test (an
// unattended campaign run must decide such things itself).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace vessarin::tool_phase {

// The string elements of a JSON array, trimmed, blank ones dropped; every
// other element (number, bool, object, array, null) is skipped. A value that
// is not an array gives nothing.
std::vector<std::string> ask_options_from_json(const Json& array);

// The question as the operator is to see it.
struct AskRequest {
  std::string question;  // trimmed; empty when missing or not a text
  std::vector<std::string> options;
  bool multi = false;
  std::optional<std::uint32_t> recommended;  // index into options
};

// "question"; "options" (else "choices"); "multi" (else "multiSelect");
// "recommended": a non-negative integer is clamped to the last option; when
// the key is absent and options exist the first option is recommended; any
// other value (null, a text such as "1", a negative or fractional number)
// recommends nothing. Arguments that are not an object read as an empty
// question.
AskRequest read_ask_request(const Json& args);

// The recommended option's text, or "(proceed using your best judgment)".
std::string recommended_answer(const AskRequest& request);

// The question asks for a go-ahead (one of the approval phrases) and one of
// the options reads as an approval word. Matching is ASCII case-insensitive.
bool is_full_access_approval_question(std::string_view question, const std::vector<std::string>& options);

// The question (with its options appended, each after one blank) contains a
// process phrase: starting, continuing or merging campaigns, picking
// teammates, verify commands, commit messages and the like.
bool is_process_question(std::string_view question, const std::vector<std::string>& options);

}  // namespace vessarin::tool_phase
