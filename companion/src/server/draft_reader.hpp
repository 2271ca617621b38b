// One prompt draft as a phone asks for it: the project's queued drafts live in
// ".vessarin/prompt-drafts.json" (an array of objects, each with a numeric
// `id`, its `text` and its `images`), written by the composer's queue. The
// phone only reads them, so this reader is lenient: whatever it cannot use
// reads as no draft rather than an error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace vessarin::remote::mod {

struct PhoneDraft {
  std::string text;  // "" when the stored `text` is not a string
  Json images;       // the stored `images` as it is; [] when there is none
};

// The first object of the array whose `id` is the non-negative integer `id`
// (a negative or fractional `id` never matches). None for a missing or
// unreadable file, invalid JSON, a top level that is not an array, or no
// match. Only a regular file of at most 64 MiB is read (links followed);
// a FIFO, socket, device, folder or larger file is no draft at once.
std::optional<PhoneDraft> read_draft_for_phone(const std::filesystem::path& workspace, std::uint64_t id);

// A path segment as a draft id: an unsigned decimal number that fits 64
// bits, digits only.
std::optional<std::uint64_t> parse_draft_id(std::string_view segment);

}  // namespace vessarin::remote::mod
