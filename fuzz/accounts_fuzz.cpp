// accounts.json is read from the operator's configuration folder, where any
// program or a damaged disk may have written it. The document goes through the
// same steps the loader takes; every record read must write back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "credentials/accounts.hpp"
#include "util/json.hpp"

using namespace vessarin;
using namespace vessarin::credentials;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto doc = json::parse(input);
  if (!doc) return 0;
  const Json* records = &*doc;
  if (doc->is_object()) {
    auto it = doc->find("accounts");
    if (it == doc->end()) return 0;
    records = &*it;
  }
  if (!records->is_array()) {
    (void)account_from_json(*records);
    return 0;
  }
  for (const auto& record : *records) {
    auto account = account_from_json(record);
    if (!account) continue;
    (void)account->needs_api_key();
    auto again = account_from_json(account_to_json(*account));
    if (!again || !(*again == *account)) std::abort();
  }
  return 0;
}
