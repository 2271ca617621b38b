#include "remote/client_frame.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "remote/frame_names.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vessarin::remote {
namespace {

constexpr auto kNames = kClientFrameNames;

// -- Field lists ---------------------------------------------------------------
// One list per variant with data: its wire field names in declaration order.
// The variants without one carry no data.

#define VESSARIN_CLIENT_FIELDS(Type, ...)    \
  template <typename F>                      \
  void fields(client::Type& s, F&& f) {      \
    __VA_ARGS__                              \
  }

VESSARIN_CLIENT_FIELDS(Prompt, f("text", s.text); f("images", s.images);)
VESSARIN_CLIENT_FIELDS(Answer, f("id", s.id); f("text", s.text);)
VESSARIN_CLIENT_FIELDS(Steer, f("text", s.text);)
VESSARIN_CLIENT_FIELDS(SetMode, f("mode", s.mode);)
VESSARIN_CLIENT_FIELDS(SetModel, f("key", s.key); f("model", s.model);)
VESSARIN_CLIENT_FIELDS(SetProject, f("root", s.root);)
VESSARIN_CLIENT_FIELDS(SetReasoningEffort, f("effort", s.effort);)
VESSARIN_CLIENT_FIELDS(Reauthenticate, f("provider", s.provider);)
VESSARIN_CLIENT_FIELDS(FocusMission, f("id", s.id);)
VESSARIN_CLIENT_FIELDS(ResumeMission, f("id", s.id);)
VESSARIN_CLIENT_FIELDS(CampaignMerge, f("id", s.id);)
VESSARIN_CLIENT_FIELDS(StartCampaign, f("id", s.id);)
VESSARIN_CLIENT_FIELDS(FocusCampaign, f("id", s.id);)
VESSARIN_CLIENT_FIELDS(CampaignLaunchTest, f("id", s.id);)
VESSARIN_CLIENT_FIELDS(CampaignDraftPr, f("id", s.id);)
VESSARIN_CLIENT_FIELDS(AbortCampaign, f("id", s.id);)
VESSARIN_CLIENT_FIELDS(SwitchSession, f("seq", s.seq);)
VESSARIN_CLIENT_FIELDS(QueuePrompt, f("text", s.text); f("images", s.images);)
VESSARIN_CLIENT_FIELDS(Dequeue, f("id", s.id);)
VESSARIN_CLIENT_FIELDS(SetQueuePaused, f("paused", s.paused);)
VESSARIN_CLIENT_FIELDS(DraftAdd, f("text", s.text); f("images", s.images);)
VESSARIN_CLIENT_FIELDS(DraftEdit, f("id", s.id); f("text", s.text); f("images", s.images);
                       f("removed_positions", s.removed_positions);)
VESSARIN_CLIENT_FIELDS(DraftRemove, f("id", s.id);)
VESSARIN_CLIENT_FIELDS(DraftMove, f("id", s.id); f("up", s.up);)
VESSARIN_CLIENT_FIELDS(DraftRun, f("id", s.id);)
VESSARIN_CLIENT_FIELDS(CommitSourceControl, f("message", s.message);)
VESSARIN_CLIENT_FIELDS(GetFileDiff, f("path", s.path);)
VESSARIN_CLIENT_FIELDS(KillBgJob, f("id", s.id);)
VESSARIN_CLIENT_FIELDS(GetDraft, f("id", s.id);)
VESSARIN_CLIENT_FIELDS(SetMcpSecret, f("name", s.name); f("value", s.value);)
VESSARIN_CLIENT_FIELDS(AddMcpServer, f("name", s.name); f("command", s.command); f("args", s.args);
                       f("url", s.url); f("env", s.env);)

#undef VESSARIN_CLIENT_FIELDS

template <typename T>
concept HasData = requires(T& t) { fields(t, [](std::string_view, auto&) {}); };

// Where a field's value goes; the member's type is the field's kind.
using TextMap = std::map<std::string, std::string>;
using Numbers = std::optional<std::vector<std::uint64_t>>;
using Slot = std::variant<std::string*, std::uint64_t*, bool*, std::vector<std::string>*, std::optional<std::string>*,
                          TextMap*, Numbers*>;

struct Field {
  std::string_view name;
  Slot slot;
  bool seen = false;
};

// A variant has at most five fields.
struct FieldList {
  std::array<Field, 5> items;
  std::size_t count = 0;
  void add(std::string_view name, Slot slot) { items[count++] = Field{name, slot}; }
};

// Makes `frame` the variant at `index` with empty fields and lists where
// they go; false for a variant without data.
using Prepare = bool (*)(ClientFrame&, FieldList&);

template <std::size_t I>
bool prepare(ClientFrame& frame, FieldList& out) {
  auto& value = frame.emplace<I>();
  if constexpr (HasData<std::variant_alternative_t<I, ClientFrame>>) {
    fields(value, [&](std::string_view name, auto& member) { out.add(name, Slot(&member)); });
    return true;
  } else {
    return false;
  }
}

constexpr auto kPrepare = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<Prepare, sizeof...(I)>{&prepare<I>...};
}(std::make_index_sequence<std::variant_size_v<ClientFrame>>{});

std::optional<std::size_t> variant_index(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return i;
  }
  return std::nullopt;
}

// One JSON token as the reader hands it on: its kind, and the text of a
// string or key, the value of an unsigned integer or a boolean.
enum class Tok : std::uint8_t {
  Null, Bool, Unsigned, Signed, Float, String, Key, BeginObject, EndObject, BeginArray, EndArray
};

struct Token {
  Tok kind = Tok::Null;
  bool flag = false;
  std::uint64_t number = 0;
  std::string text;
};

bool opens(Tok kind) { return kind == Tok::BeginObject || kind == Tok::BeginArray; }
bool closes(Tok kind) { return kind == Tok::EndObject || kind == Tok::EndArray; }

// Follows the tokens of one JSON value to its end (a value skipped or
// buffered whole).
class ValueEnd {
 public:
  // True once the token ends the value.
  bool ends(Tok kind) {
    if (opens(kind)) {
      ++depth_;
      return false;
    }
    if (closes(kind)) return --depth_ == 0;
    return kind != Tok::Key && depth_ == 0;
  }

 private:
  std::size_t depth_ = 0;
};

// Decodes the "data" value of one variant from its tokens, into the frame.
class DataDecoder {
 public:
  DataDecoder(std::size_t index, ClientFrame& frame) : name_(kNames[index]) {
    has_data_ = kPrepare[index](frame, fields_);
  }

  // False on failure, with error() set; the frame is then of no use.
  bool feed(Tok kind, std::string* text, std::uint64_t number, bool flag) {
    switch (state_) {
      case State::Start:
        if (!has_data_) {
          if (kind != Tok::Null) return fail("\"data\" must be absent or null");
          state_ = State::Done;
          return true;
        }
        if (kind != Tok::BeginObject) return fail("\"data\" is not an object");
        state_ = State::Fields;
        return true;
      case State::Fields:
        if (kind == Tok::EndObject) return finish();
        return start_field(*text);
      case State::Skip:
        if (skip_.ends(kind)) state_ = State::Fields;
        return true;
      case State::Value:
        return value(kind, text, number, flag);
      case State::List:
        if (kind == Tok::EndArray) {
          state_ = State::Fields;
          return true;
        }
        if (kind != Tok::String) return wrong("a list of texts");
        std::get<std::vector<std::string>*>(field_->slot)->push_back(std::move(*text));
        return true;
      case State::NumberList:
        if (kind == Tok::EndArray) {
          state_ = State::Fields;
          return true;
        }
        if (kind != Tok::Unsigned) return wrong("a list of integers from 0 to 18446744073709551615");
        (*std::get<Numbers*>(field_->slot))->push_back(number);
        return true;
      case State::MapKey:
        if (kind == Tok::EndObject) {
          state_ = State::Fields;
          return true;
        }
        map_key_ = std::move(*text);
        state_ = State::MapValue;
        return true;
      case State::MapValue:
        if (kind != Tok::String) return wrong("a map of texts");
        // A key given twice keeps its last value.
        (*std::get<TextMap*>(field_->slot))[std::move(map_key_)] = std::move(*text);
        state_ = State::MapKey;
        return true;
      case State::Done:
        break;
    }
    return fail("\"data\" goes on after its end");
  }

  bool complete() const { return state_ == State::Done; }
  bool has_data() const { return has_data_; }
  std::string take_error() { return std::move(error_); }

 private:
  enum class State : std::uint8_t { Start, Fields, Skip, Value, List, NumberList, MapKey, MapValue, Done };

  bool start_field(const std::string& key) {
    for (std::size_t i = 0; i < fields_.count; ++i) {
      Field& field = fields_.items[i];
      if (field.name != key) continue;
      if (field.seen) return fail("\"" + std::string(field.name) + "\" is given twice");
      field.seen = true;
      field_ = &field;
      state_ = State::Value;
      return true;
    }
    // Not a field of this variant: skipped with its value.
    skip_ = ValueEnd();
    state_ = State::Skip;
    return true;
  }

  bool value(Tok kind, std::string* text, std::uint64_t number, bool flag) {
    state_ = State::Fields;
    return std::visit(
        [&](auto* member) -> bool {
          using M = std::remove_pointer_t<decltype(member)>;
          if constexpr (std::is_same_v<M, std::string>) {
            if (kind != Tok::String) return wrong("a text");
            *member = std::move(*text);
          } else if constexpr (std::is_same_v<M, std::uint64_t>) {
            if (kind != Tok::Unsigned) return wrong("an integer from 0 to 18446744073709551615");
            *member = number;
          } else if constexpr (std::is_same_v<M, bool>) {
            if (kind != Tok::Bool) return wrong("true or false");
            *member = flag;
          } else if constexpr (std::is_same_v<M, std::vector<std::string>>) {
            if (kind != Tok::BeginArray) return wrong("a list of texts");
            state_ = State::List;
          } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
            if (kind == Tok::Null) {
              member->reset();
            } else if (kind == Tok::String) {
              *member = std::move(*text);
            } else {
              return wrong("a text or null");
            }
          } else if constexpr (std::is_same_v<M, Numbers>) {
            // Optional, but like every list never null when given.
            if (kind != Tok::BeginArray) return wrong("a list of integers from 0 to 18446744073709551615");
            member->emplace();
            state_ = State::NumberList;
          } else {
            static_assert(std::is_same_v<M, TextMap>);
            if (kind != Tok::BeginObject) return wrong("a map of texts");
            state_ = State::MapKey;
          }
          return true;
        },
        field_->slot);
  }

  // The end of the data object: every required field must have come.
  bool finish() {
    for (std::size_t i = 0; i < fields_.count; ++i) {
      const Field& field = fields_.items[i];
      const bool required = std::holds_alternative<std::string*>(field.slot) ||
                            std::holds_alternative<std::uint64_t*>(field.slot) ||
                            std::holds_alternative<bool*>(field.slot);
      if (required && !field.seen) return fail("\"" + std::string(field.name) + "\" is missing");
    }
    state_ = State::Done;
    return true;
  }

  bool wrong(std::string_view expected) {
    return fail("\"" + std::string(field_->name) + "\" is not " + std::string(expected));
  }

  bool fail(const std::string& what) {
    error_ = "phone frame " + std::string(name_) + ": " + what;
    return false;
  }

  std::string_view name_;
  FieldList fields_;
  bool has_data_ = false;
  State state_ = State::Start;
  Field* field_ = nullptr;
  ValueEnd skip_;
  std::string map_key_;
  std::string error_;
};

// -- Long texts ------------------------------------------------------------------
// A frame's bulk is its images: data URLs of up to megabytes, plain ASCII
// without escapes. The JSON lexer reads a string a byte at a time, so such a
// text is lifted out before parsing: the parser sees "" in its place, and the
// reader puts the original bytes back when that string (counted among all
// the frame's strings and keys in text order) comes past. The rest of the
// frame, and every text that holds an escape or anything but printable
// ASCII, goes through the lexer as it came.

// Shorter texts cost the lexer less than the copy of the frame a lift makes.
constexpr std::size_t kLiftAtLeast = 256;

struct LiftedText {
  std::size_t literal = 0;  // its place among the frame's string literals
  std::size_t offset = 0;   // first byte after the opening quote, in the frame
  std::size_t length = 0;
  std::size_t reduced_at = 0;  // where the lifted bytes stood in the reduced text
};

struct Lifted {
  std::string reduced;  // the frame with each lifted text emptied
  std::vector<LiftedText> texts;
};

// Printable ASCII without a backslash: a byte below 0x20, from 0x7F up, or a
// backslash fails the text. Sixteen bytes at a time where the processor has
// SSE2 (every x86-64 has), the rest one by one.
bool plain_ascii(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i tilde = _mm_set1_epi8(0x7E);
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; i + 64 <= n; i += 64) {
    __m128i bad = _mm_setzero_si128();
    for (std::size_t k = 0; k < 64; k += 16) {
      // Signed bytes: everything from 0x80 up is negative, so below 0x20.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k));
      bad = _mm_or_si128(bad, _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpgt_epi8(v, tilde)),
                                           _mm_cmpeq_epi8(v, backslash)));
    }
    if (_mm_movemask_epi8(bad) != 0) return false;
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c > 0x7E || c == '\\') return false;
  }
  return true;
}

// The long plain texts of the frame; none (and no reduced copy) when it has
// none. The scan follows strings as JSON does (a backslash escapes the next
// byte); it only has to agree with the parser on the part of a frame the
// parser accepts.
Lifted lift_long_texts(std::string_view text) {
  Lifted out;
  const char* const data = text.data();
  const std::size_t n = text.size();
  std::size_t literal = 0;
  std::size_t i = 0;
  std::size_t copied = 0;  // bytes of `text` already in `reduced`
  while (i < n) {
    const void* quote = std::memchr(data + i, '"', n - i);
    if (quote == nullptr) break;
    const std::size_t open = static_cast<std::size_t>(static_cast<const char*>(quote) - data);
    // The closing quote: the next quote that no backslash escapes.
    std::size_t close = open + 1;
    bool escaped = false;
    for (;;) {
      const void* q = std::memchr(data + close, '"', n - close);
      if (q == nullptr) {
        close = n;
        break;
      }
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(q) - data);
      std::size_t slashes = 0;
      while (at - slashes > close && data[at - slashes - 1] == '\\') ++slashes;
      if (slashes > 0) escaped = true;
      close = at;
      if (slashes % 2 == 0) break;
      ++close;
    }
    if (close >= n) break;  // an unfinished string: the parser fails on it
    const std::size_t length = close - open - 1;
    if (length >= kLiftAtLeast && !escaped && plain_ascii(data + open + 1, length)) {
      if (out.reduced.empty()) out.reduced.reserve(n / 8 + 64);
      out.reduced.append(data + copied, open + 1 - copied);
      out.texts.push_back(LiftedText{literal, open + 1, length, out.reduced.size()});
      copied = close;
    }
    ++literal;
    i = close + 1;
  }
  if (!out.texts.empty()) out.reduced.append(data + copied, n - copied);
  return out;
}

// The SAX reader of one frame text: the envelope's keys, the variant's data
// decoded as it streams past (or buffered until "type" has come), everything
// else skipped. The first failure stops the parse.
class FrameReader {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  FrameReader(std::string_view text, const std::vector<LiftedText>& lifted) : text_(text), lifted_(lifted) {}

  bool null() { return token(Tok::Null); }
  bool boolean(bool v) { return token(Tok::Bool, nullptr, 0, v); }
  // The lexer hands on a number without sign, fraction or exponent that fits
  // 64 bits as unsigned, one with a minus sign as signed, and every other
  // (fraction, exponent, or too large for 64 bits) as a float.
  bool number_integer(number_integer_t) { return token(Tok::Signed); }
  bool number_unsigned(number_unsigned_t v) { return token(Tok::Unsigned, nullptr, v); }
  bool number_float(number_float_t, const string_t&) { return token(Tok::Float); }
  bool string(string_t& v) { return token(Tok::String, &restored(v)); }
  bool binary(binary_t&) { return fail("phone frame holds a binary value"); }
  bool key(string_t& k) { return token(Tok::Key, &restored(k)); }
  bool start_object(std::size_t) { return deeper() && token(Tok::BeginObject); }
  bool start_array(std::size_t) { return deeper() && token(Tok::BeginArray); }
  bool end_object() {
    --depth_;
    return token(Tok::EndObject);
  }
  bool end_array() {
    --depth_;
    return token(Tok::EndArray);
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    if (error_.empty()) {
      error_ = "phone frame is not valid JSON (byte " + std::to_string(frame_offset(position == 0 ? 0 : position - 1)) +
               ")";
    }
    return false;
  }

  bool done() const { return top_ == Top::End; }
  ClientFrame take_frame() { return std::move(frame_); }
  std::string take_error() { return std::move(error_); }

 private:
  enum class Top : std::uint8_t { Start, Keys, TypeValue, Data, Buffer, Skip, End };

  // A string literal as it stood in the frame: a lifted one gets its bytes
  // back.
  string_t& restored(string_t& v) {
    if (next_lift_ < lifted_.size() && lifted_[next_lift_].literal == literals_) {
      const LiftedText& t = lifted_[next_lift_++];
      v.assign(text_.data() + t.offset, t.length);
    }
    ++literals_;
    return v;
  }

  // A byte offset of the text the parser read, as an offset of the frame.
  std::size_t frame_offset(std::size_t reduced) const {
    std::size_t out = reduced;
    for (const LiftedText& t : lifted_) {
      if (t.reduced_at <= reduced) out += t.length;
    }
    return out;
  }

  bool deeper() {
    if (++depth_ > kMaxFrameDepth) return fail("phone frame nests deeper than " + std::to_string(kMaxFrameDepth) + " levels");
    return true;
  }

  bool token(Tok kind, std::string* text = nullptr, std::uint64_t number = 0, bool flag = false) {
    switch (top_) {
      case Top::Start:
        if (kind != Tok::BeginObject) return fail("phone frame is not a JSON object");
        top_ = Top::Keys;
        return true;
      case Top::Keys:
        if (kind == Tok::EndObject) return finish();
        return envelope_key(*text);
      case Top::TypeValue:
        return type_value(kind, text);
      case Top::Data:
        if (!decoder_->feed(kind, text, number, flag)) return fail(decoder_->take_error());
        if (decoder_->complete()) top_ = Top::Keys;
        return true;
      case Top::Buffer:
        buffer_.push_back(Token{kind, flag, number, text != nullptr ? std::move(*text) : std::string()});
        if (buffer_end_.ends(kind)) top_ = Top::Keys;
        return true;
      case Top::Skip:
        if (skip_.ends(kind)) top_ = Top::Keys;
        return true;
      case Top::End:
        break;
    }
    return fail("phone frame goes on after its end");
  }

  bool envelope_key(const std::string& key) {
    if (key == "type") {
      if (type_seen_) return fail("phone frame has \"type\" twice");
      type_seen_ = true;
      top_ = Top::TypeValue;
    } else if (key == "data") {
      if (data_seen_) return fail("phone frame has \"data\" twice");
      data_seen_ = true;
      if (decoder_) {
        top_ = Top::Data;
      } else {
        // The variant is not known yet: keep the value's tokens until it is.
        buffer_end_ = ValueEnd();
        top_ = Top::Buffer;
      }
    } else {
      skip_ = ValueEnd();
      top_ = Top::Skip;
    }
    return true;
  }

  bool type_value(Tok kind, const std::string* text) {
    if (kind != Tok::String) return fail("phone frame's \"type\" is not a text");
    const auto index = variant_index(*text);
    if (!index) return fail("phone frame has an unknown type");
    decoder_.emplace(*index, frame_);
    top_ = Top::Keys;
    if (data_seen_) {
      // The data came first: decode it now from its buffered tokens.
      for (Token& t : buffer_) {
        if (!decoder_->feed(t.kind, &t.text, t.number, t.flag)) return fail(decoder_->take_error());
      }
      buffer_.clear();
      buffer_.shrink_to_fit();
    }
    return true;
  }

  bool finish() {
    if (!decoder_) return fail("phone frame has no \"type\"");
    if (!data_seen_ && decoder_->has_data()) {
      return fail("phone frame " + std::string(kNames[frame_.index()]) + ": \"data\" is missing");
    }
    top_ = Top::End;
    return true;
  }

  bool fail(std::string what) {
    if (error_.empty()) error_ = std::move(what);
    return false;
  }

  std::string_view text_;  // the frame as it came
  const std::vector<LiftedText>& lifted_;
  std::size_t next_lift_ = 0;
  std::size_t literals_ = 0;
  ClientFrame frame_;
  std::optional<DataDecoder> decoder_;
  Top top_ = Top::Start;
  std::size_t depth_ = 0;
  bool type_seen_ = false;
  bool data_seen_ = false;
  std::vector<Token> buffer_;
  ValueEnd buffer_end_;
  ValueEnd skip_;
  std::string error_;
};

Error decode_error(std::string text) { return Error(ErrorKind::InvalidData, std::move(text)); }

}  // namespace

std::string_view client_frame_name(const ClientFrame& frame) { return kNames[frame.index()]; }

std::string_view client_frame_name(std::size_t index) { return index < kNames.size() ? kNames[index] : ""; }

std::vector<std::string_view> client_frame_fields(std::size_t index) {
  std::vector<std::string_view> out;
  if (index >= kPrepare.size()) return out;
  ClientFrame frame;
  FieldList list;
  kPrepare[index](frame, list);
  for (std::size_t i = 0; i < list.count; ++i) out.push_back(list.items[i].name);
  return out;
}

Result<ClientFrame> decode_client_frame(std::string_view text) {
  // The JSON reader would pass over a byte order mark; a frame is nothing
  // but one value between blanks.
  if (text.starts_with("\xEF\xBB\xBF")) return decode_error("phone frame is not valid JSON (byte 0)");
  const Lifted lifted = lift_long_texts(text);
  const std::string_view parsed = lifted.texts.empty() ? text : std::string_view(lifted.reduced);
  FrameReader reader(text, lifted.texts);
  try {
    const bool ok = nlohmann::json::sax_parse(parsed.data(), parsed.data() + parsed.size(), &reader,
                                              nlohmann::json::input_format_t::json, /*strict=*/true,
                                              /*ignore_comments=*/false);
    if (!ok || !reader.done()) {
      std::string error = reader.take_error();
      return decode_error(error.empty() ? "phone frame is not valid JSON" : std::move(error));
    }
  } catch (const std::bad_alloc&) {
    return decode_error("phone frame is too large for memory");
  } catch (const std::exception&) {
    return decode_error("phone frame is not valid JSON");
  }
  return reader.take_frame();
}

}  // namespace vessarin::remote
