// WebFetch URLs and search queries come from the model: the URL parser, the
// form-query reader and the whole fetch check (with a resolver that answers
// from the fuzzer's bytes instead of the network) take arbitrary text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/web/url_rules.hpp"

using namespace vessarin;
using namespace vessarin::tools::web;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_url(input);
  if (parsed) (void)parse_form_query(parsed->query);
  if (auto address = IpAddress::parse(input)) (void)address->to_string();
  auto pairs = parse_form_query(input);
  for (const auto& [name, value] : pairs) (void)form_encode(name + value);

  // The first bytes become the resolver's answers, so the address policy sees
  // public, private and mixed answer sets.
  std::uint8_t seed = size > 0 ? data[0] : 0;
  FetchPolicy policy;
  policy.resolve = [seed](const std::string& host, std::uint16_t) -> Result<std::vector<IpAddress>> {
    if (host.empty()) return Error(ErrorKind::InvalidData, "no host");
    std::vector<IpAddress> out;
    IpAddress a;
    a.v6 = (seed & 1) != 0;
    for (std::size_t i = 0; i < a.bytes.size(); ++i) a.bytes[i] = static_cast<std::uint8_t>(seed * (i + 3));
    out.push_back(a);
    if (auto literal = IpAddress::parse(host)) out.push_back(*literal);
    return out;
  };
  auto checked = check_fetch_url(input, policy);
  if (checked && checked->addresses.empty()) std::abort();
  return 0;
}
