// A JSON request body as every JSON route of the phone server takes it.
#pragma once

#include <optional>

#include "phone/router.hpp"
#include "util/json.hpp"

namespace vessarin::remote::mod {

// Reads the body into `out`, or gives the refusal: 415 without a
// `Content-Type` of application/json (or application/<x>+json), 400 for text
// that is not JSON, 422 for a key given twice. Invalid UTF-8 in the body
// becomes U+FFFD rather than a refusal.
std::optional<HttpResponse> read_json_body(const HttpRequest& request, Json& out);

// The 422 of a JSON body whose shape is wrong, with the reason.
HttpResponse json_body_mismatch(const std::string& reason);

}  // namespace vessarin::remote::mod
