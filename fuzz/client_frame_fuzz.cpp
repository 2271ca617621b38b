// Every text a paired phone sends passes the strict frame decoder. It must
// take any bytes without harm, and a frame it accepts must not have come
// with a repeated "type", "data" or field key: a second reader, written
// here over the same JSON tokens, counts those keys and aborts on a frame
// that decoded although one repeats.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "remote/client_frame.hpp"

using namespace vessarin::remote;

namespace {

// Counts the envelope's keys (depth 1) and the keys of a "data" object
// (depth 2); the values inside "data"'s fields are not followed.
class KeyCounter : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    ++depth_;
    if (depth_ == 2 && in_data_) data_object_ = true;
    return true;
  }
  bool end_object() override {
    if (depth_ == 2) data_object_ = false;
    --depth_;
    return value_end();
  }
  bool start_array(std::size_t) override {
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return value_end();
  }
  bool key(string_t& k) override {
    if (depth_ == 1) {
      ++top[k];
      in_data_ = k == "data";
    } else if (depth_ == 2 && data_object_) {
      ++data[k];
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  std::map<std::string, int> top;
  std::map<std::string, int> data;

 private:
  bool value() { return value_end(); }
  bool value_end() {
    if (depth_ == 1) in_data_ = false;
    return true;
  }
  int depth_ = 0;
  bool in_data_ = false;
  bool data_object_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  auto frame = decode_client_frame(text);
  if (!frame) {
    if (frame.error().message.empty()) std::abort();
    return 0;
  }
  (void)client_frame_name(*frame);
  KeyCounter counter;
  if (!nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &counter)) std::abort();
  if (counter.top["type"] != 1 || counter.top["data"] > 1) std::abort();
  for (std::string_view field : client_frame_fields(frame->index())) {
    if (counter.data[std::string(field)] > 1) std::abort();
  }
  return 0;
}
