/*
 * Makes, derives and checks P-256 key pairs with OpenSSL. Everything rests on vapid_public_of:
 * generation feeds it random bytes until it accepts some, and the pair check derives the point
 * anew and compares it with the stored one. OpenSSL objects sit in unique_ptrs, so each early
 * return frees them. No state is kept between calls.
 */
#include "webpush/vapid_keys.hpp"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <memory>

#include "util/encoding.hpp"

namespace vessarin::remote::webpush {
namespace {

struct VapidBnFree {
  // The clearing variant, because the number held is the private scalar.
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
struct VapidGroupFree {
  void operator()(EC_GROUP* p) const { EC_GROUP_free(p); }
};
struct VapidPointFree {
  void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
struct VapidCtxFree {
  void operator()(BN_CTX* p) const { BN_CTX_free(p); }
};

// Draws this many times at most; a draw outside the range has a chance of
// about 2^-32, so running out means the random source is broken.
constexpr int kVapidDraws = 64;

}  // namespace

std::optional<std::string> vapid_public_of(std::string_view private_key) {
  if (private_key.size() != kVapidPrivateBytes) return std::nullopt;
  std::unique_ptr<EC_GROUP, VapidGroupFree> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
  std::unique_ptr<BN_CTX, VapidCtxFree> ctx(BN_CTX_new());
  if (!group || !ctx) return std::nullopt;
  std::unique_ptr<BIGNUM, VapidBnFree> scalar(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(private_key.data()), static_cast<int>(private_key.size()),
                nullptr));
  const BIGNUM* order = EC_GROUP_get0_order(group.get());
  // Valid scalars run from 1 to order - 1. Zero would give the point at infinity, which has no
  // 65-byte form.
  if (!scalar || order == nullptr || BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), order) >= 0) return std::nullopt;
  std::unique_ptr<EC_POINT, VapidPointFree> point(EC_POINT_new(group.get()));
  // The scalar stands in the generator's place of the argument list; the two nulls mean no second
  // point is added.
  if (!point || EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, ctx.get()) != 1) {
    return std::nullopt;
  }
  std::string out(kVapidPublicBytes, '\0');
  const std::size_t written = EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED,
                                                 reinterpret_cast<unsigned char*>(out.data()), out.size(), ctx.get());
  if (written != kVapidPublicBytes) return std::nullopt;
  return out;
}

Result<VapidKeys> generate_vapid_keys() {
  for (int draw = 0; draw < kVapidDraws; ++draw) {
    std::string scalar = encoding::random_bytes(kVapidPrivateBytes);
    // The range check inside vapid_public_of decides whether to draw again. A library failure also
    // gives none and uses up a draw, so the loop still ends.
    if (std::optional<std::string> point = vapid_public_of(scalar)) return VapidKeys{std::move(scalar), std::move(*point)};
    OPENSSL_cleanse(scalar.data(), scalar.size());
  }
  return Error(ErrorKind::Other, "no P-256 key pair could be made");
}

bool vapid_pair_matches(std::string_view private_text, std::string_view public_text) {
  std::optional<std::string> scalar = encoding::base64url_decode_unpadded(private_text);
  std::optional<std::string> stored = encoding::base64url_decode_unpadded(public_text);
  if (!scalar || !stored) return false;
  std::optional<std::string> derived = vapid_public_of(*scalar);
  // Wiped before the result is looked at, so both outcomes pass through it.
  OPENSSL_cleanse(scalar->data(), scalar->size());
  return derived && *derived == *stored;
}

}  // namespace vessarin::remote::webpush
