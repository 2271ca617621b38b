// The JSON text of a 32-bit float, shared by the files that store them
// (settings, the artifact store, the embedding caches): a float written
// through a double would come out as "0.699999988079071" instead of "0.7".
#pragma once

#include <string>

namespace vessarin::json {

// The shortest decimal that reads back as the same float, ".0" on whole
// numbers ("1.0"), an exponent without "+" or leading zeros for very large
// or small magnitudes ("1e20", "1.5e-7"), and "null" when not finite.
std::string format_f32(float value);

}  // namespace vessarin::json
