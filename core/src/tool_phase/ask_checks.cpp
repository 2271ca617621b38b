/*
 * Turns the JSON arguments of a question into an AskRequest and screens its wording by plain
 * substring search. read_ask_request builds the request, and recommended_answer later turns its
 * index back into text. The two screening tests lower-case their input first and share one search
 * helper, so the phrase tables must stay in lower case. Nothing here keeps state between calls.
 */
#include "tool_phase/ask_checks.hpp"

#include <nlohmann/json.hpp>

#include <array>

#include "tools/base/tool_args.hpp"
#include "util/text.hpp"

namespace vessarin::tool_phase {
namespace {

// The declared size must equal the number of phrases: a missing one would leave an empty
// string_view, which is found in every text. Stems such as "approv" cover "approve" and "approval"
// alike.
constexpr std::array<std::string_view, 17> kApprovalPhrases = {
    "approv",          "allow this",    "allow it",  "permission",  "go-ahead",    "go ahead",
    "ok to run",       "okay to run",   "can i run", "may i run",   "ok if i",     "should i proceed",
    "proceed with",    "enable this",   "trust this", "authorize",  "grant access"};

constexpr std::array<std::string_view, 7> kApprovalWords = {"allow", "approv", "deny", "reject",
                                                            "yes",   "proceed", "go ahead"};

constexpr std::array<std::string_view, 14> kProcessPhrases = {
    "start the campaign", "continue the campaign", "which campaign",    "merge to main",    "which teammate",
    "which agent",        "verify command",        "commit message",    "review this diff", "press start",
    "should i start",     "should i continue",     "should i merge",    "which specialist"};

template <std::size_t N>
bool contains_any(std::string_view lowered, const std::array<std::string_view, N>& phrases) {
  for (std::string_view phrase : phrases) {
    if (lowered.find(phrase) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> ask_options_from_json(const Json& array) {
  std::vector<std::string> out;
  if (!array.is_array()) return out;
  for (const Json& element : array) {
    if (!element.is_string()) continue;
    const std::string_view trimmed = text::trim(element.get_ref<const std::string&>());
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

AskRequest read_ask_request(const Json& args) {
  AskRequest request;
  if (!args.is_object()) return request;
  request.question = tools::trimmed_arg(args, "question");
  const Json* options = tools::arg_array(args, "options");
  if (options == nullptr) options = tools::arg_array(args, "choices");
  if (options != nullptr) request.options = ask_options_from_json(*options);
  std::optional<bool> multi = tools::arg_bool(args, "multi");
  if (!multi) multi = tools::arg_bool(args, "multiSelect");
  if (multi) request.multi = *multi;

  auto rec = args.find("recommended");
  if (rec == args.end()) {
    if (!request.options.empty()) request.recommended = 0;
  } else if (!request.options.empty() && rec->is_number_integer()) {
    // The options are not empty here, so the subtraction cannot wrap. Clamping happens in 64 bits
    // before the narrowing cast: with 3 options, 7 gives 2, and 4294967296 also gives 2 instead of
    // being cut to 0.
    const std::uint64_t last = request.options.size() - 1;
    if (rec->is_number_unsigned()) {
      request.recommended = static_cast<std::uint32_t>(std::min<std::uint64_t>(rec->get<std::uint64_t>(), last));
    } else if (const std::int64_t v = rec->get<std::int64_t>(); v >= 0) {
      request.recommended = static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(v), last));
    }
  }
  return request;
}

std::string recommended_answer(const AskRequest& request) {
  if (request.recommended && *request.recommended < request.options.size()) {
    return request.options[*request.recommended];
  }
  return "(proceed using your best judgment)";
}

bool is_full_access_approval_question(std::string_view question, const std::vector<std::string>& options) {
  if (!contains_any(text::to_lower_ascii(question), kApprovalPhrases)) return false;
  for (const std::string& option : options) {
    if (contains_any(text::to_lower_ascii(option), kApprovalWords)) return true;
  }
  return false;
}

bool is_process_question(std::string_view question, const std::vector<std::string>& options) {
  std::string all = text::to_lower_ascii(question);
  for (const std::string& option : options) {
    // The blank keeps neighbouring words apart, yet a phrase may span the join: the question
    // "Which" with the option "Agent" matches "which agent".
    all += ' ';
    all += text::to_lower_ascii(option);
  }
  return contains_any(all, kProcessPhrases);
}

}  // namespace vessarin::tool_phase
