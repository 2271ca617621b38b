// Fixtures of the recall tests: a scoped environment variable, hand-built
// index entries and memory records.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "brain/base/embedding.hpp"
#include "brain/index/recall_index.hpp"
#include "memory/record.hpp"

namespace vessarin::recall_test {

// Sets (or unsets, with nullopt) a variable for the scope; restores it after.
class ScopedEnvVar {
 public:
  ScopedEnvVar(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // The value is copied into a string before the variable changes, because setenv may invalidate
    // the pointer getenv returned. An unset variable leaves old_ empty, which the destructor tells
    // apart from one set to "".
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~ScopedEnvVar() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  // A copy would restore the variable a second time, possibly after a later scope had changed it.
  ScopedEnvVar(const ScopedEnvVar&) = delete;
  ScopedEnvVar& operator=(const ScopedEnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The id adds to the keyword tokens but not to the vector, so a query naming the id can match by
// keyword alone.
inline brain::index::RecallEntry memory_entry(const std::string& id, const std::string& text,
                                              memory::MemoryOrigin origin = memory::MemoryOrigin::Project) {
  brain::index::RecallEntry e;
  e.key = brain::index::memory_key(id, origin);
  e.kind_name = "lesson";
  e.text = text;
  e.tokens = brain::index::keyword_token_set(text + " " + id);
  e.vector = brain::hashed_text_embedding(text);
  // Project memories weigh 1.0, global ones 0.9 and other origins 0.95.
  e.origin_weight = origin == memory::MemoryOrigin::Project ? 1.0F : origin == memory::MemoryOrigin::Global ? 0.9F : 0.95F;
  e.lifecycle = memory::MemoryLifecycleClass::Working;
  return e;
}

// Id and title count as keywords while the vector covers the text alone. Origin weight and
// lifecycle keep their defaults.
inline brain::index::RecallEntry passage_entry(const std::string& id, const std::string& title, const std::string& text) {
  brain::index::RecallEntry e;
  e.key = brain::index::artifact_key(id);
  e.kind_name = "guide";
  e.title = title;
  e.text = text;
  e.tokens = brain::index::keyword_token_set(id + " " + title + " " + text);
  e.vector = brain::hashed_text_embedding(text);
  return e;
}

// Document frequencies and nothing else: an index as the build leaves it
// without a workspace.
inline brain::index::RecallIndex index_of(std::vector<brain::index::RecallEntry> entries) {
  brain::index::RecallIndex index;
  index.entries = std::move(entries);
  // Each entry adds one per token it holds: two entries holding "cache" give that token a
  // frequency of 2.
  for (const auto& e : index.entries) {
    for (const auto& t : e.tokens) index.document_frequencies[t] += 1;
  }
  return index;
}

// One time fills all three fields, so the record is valid from the moment it was created.
inline memory::MemoryRecord record_of(const std::string& id, const std::string& text, const std::string& updated_at) {
  memory::MemoryRecord r;
  r.id = id;
  r.text = text;
  r.created_at = updated_at;
  r.updated_at = updated_at;
  r.valid_from = updated_at;
  return r;
}

}  // namespace vessarin::recall_test
