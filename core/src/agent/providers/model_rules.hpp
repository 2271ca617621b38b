// What a model id allows in a request. The program keeps no table of model
// capabilities; these small rules read the id text and decide whether a
// reasoning effort may be sent and in which form, whether a Grok model reads
// images, and which ids the ChatGPT (Codex) sign-in does not serve. Also the
// built-in Grok model list, the filter that keeps chat-capable xAI ids, and
// the normal form of a model name that tables are matched against.
//
// Unless a rule says otherwise, a rule first trims white space from the id and
// lower-cases its ASCII letters; the "last segment" of an id is the text after
// its last ':' or '/'. An empty id answers no everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/chat_message.hpp"

namespace vessarin::agent::providers {

using ModelList = std::vector<std::string>;

// The model every Grok image prompt falls back to when the chosen model does
// not read images.
inline constexpr std::string_view kGrokImageModel = "grok-build";

// The built-in Grok ids after the chat-model filter (sorted, no duplicates).
ModelList grok_model_ids();

// True when the lower-cased, trimmed id starts with "grok" or "xai-" and names
// no image, video, audio, embedding or other non-chat model.
bool is_chat_model_id(std::string_view model);
// Keeps the trimmed ids that pass is_chat_model_id (in their own letter case),
// sorted by byte value, without duplicates.
ModelList filter_chat_model_ids(const ModelList& models);

bool grok_model_is_reasoning(std::string_view model);
// The number right after the first "gpt-5." (gpt-5.2 -> 2); absent when there
// is no such text, no digits follow, or they do not fit in 32 bits.
std::optional<std::uint32_t> gpt5_minor_version(std::string_view model);
// Whether a chat-completions request for `model` may carry `effort`. Auto is
// always accepted (nothing is sent for it); ultra never.
bool model_supports_effort(std::string_view model, ReasoningEffort effort);
// Whether the Responses family may send the ultra effort (as "max").
bool model_supports_max_effort(std::string_view model);

struct ImageModelChoice {
  std::string model;
  bool substituted = false;
  bool operator==(const ImageModelChoice&) const = default;
};
// The Grok model to send when images are attached (unchanged without images).
ImageModelChoice grok_model_for_images(std::string_view model, bool images_attached);

// Ids the ChatGPT (Codex) sign-in does not serve.
bool is_codex_unsupported_model(std::string_view model);
// The model a run on the ChatGPT sign-in falls back to for such ids.
inline constexpr std::string_view kCodexFallbackModel = "gpt-5.6-terra";
// "Codex ChatGPT does not support {model}; using {fallback} instead."
std::string codex_unsupported_notice(std::string_view model, std::string_view fallback = kCodexFallbackModel);

// A model name in the form price and rule tables are matched against: ASCII
// letters lower-cased, ASCII letters and digits and "-", ".", "/", "[", "]",
// "_" kept, every other character a space, runs of spaces one space, none at
// either end ("" when nothing is kept). The price table itself is the run
// records' (brain/telemetry/model_price.hpp), so a run's footer and the usage
// dashboard price a run alike.
std::string normalize_model_name(std::string_view model);

}  // namespace vessarin::agent::providers
