/*
 * Checks the brain view camera's eye, basis and view-projection matrix, first against values
 * worked out by hand and then against properties that must hold over a grid of angles and
 * distances. Matrices are flat arrays of 16 floats laid out for a row vector times the matrix, so
 * the translation sits in elements 12 to 14 and w comes from elements 3, 7, 11 and 15. Exact cases
 * pin signs and axes, while the grid looks for poses where the maths breaks down, such as a zero
 * distance or a vertical view.
 */
#include "brain/base/view_camera.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace vessarin::brain {
namespace {

constexpr float kF = 3.1218047f;      // 1 / tan(0.31)
// Both depth constants meet in element 14. With the target 5 units ahead, as in the first matrix
// below, clip z is -5 * kA + kB = 5.0150 - 0.3605 = 4.6545, against a w of 5.
constexpr float kA = -1.0030044f;     // depth scale
constexpr float kB = -0.3605408f;     // depth offset
constexpr float kPi = std::numbers::pi_v<float>;

void expect_vec(const Vec3& got, const Vec3& want, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << what << "[" << i << "]";
}

// The failure text turns the flat index into row and column, so index 14 prints as m[3][2].
void expect_matrix(const std::array<float, 16>& got, const std::array<float, 16>& want) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 2e-5f) << "m[" << i / 4 << "][" << i % 4 << "]";
}

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Unit lengths and zero dot products would also accept a mirrored basis, so the cross product at
// the end is what fixes the handedness.
void expect_valid_basis(const CameraBasis& b) {
  EXPECT_NEAR(dot(b.right, b.right), 1.0f, 1e-5f);
  EXPECT_NEAR(dot(b.up, b.up), 1.0f, 1e-5f);
  EXPECT_NEAR(dot(b.forward, b.forward), 1.0f, 1e-5f);
  EXPECT_NEAR(dot(b.right, b.up), 0.0f, 1e-5f);
  EXPECT_NEAR(dot(b.right, b.forward), 0.0f, 1e-5f);
  EXPECT_NEAR(dot(b.up, b.forward), 0.0f, 1e-5f);
  const Vec3 back = cross(b.right, b.up);  // right-handed: right × up = −forward
  expect_vec(back, {-b.forward[0], -b.forward[1], -b.forward[2]}, "right x up");
}

TEST(CameraBasis, LookingAlongMinusXFromFiveUnits) {
  const BrainViewCamera cam{0.0f, 0.0f, 5.0f, {0.0f, 0.0f, 0.0f}};
  expect_vec(camera_eye(cam), {5, 0, 0}, "eye");
  const CameraBasis b = camera_basis(cam);
  expect_vec(b.forward, {-1, 0, 0}, "forward");
  expect_vec(b.right, {0, 0, -1}, "right");
  expect_vec(b.up, {0, 1, 0}, "up");
}

TEST(CameraViewProjection, MatchesTheHandWorkedMatrices) {
  // yaw 0, pitch 0, distance 5, aspect 2: eye (5,0,0) looking at the origin.
  expect_matrix(camera_view_projection({0.0f, 0.0f, 5.0f, {0, 0, 0}}, 2.0f),
                {0, 0, kA, -1,  //
                 0, kF, 0, 0,   //
                 -kF / 2, 0, 0, 0,  //
                 0, 0, -5 * kA + kB, 5});
  // yaw 90°, distance 2 around (1,2,3): eye (1,2,5) looking down −Z, so the
  // view is a plain translation by (−1,−2,−5).
  expect_matrix(camera_view_projection({kPi / 2, 0.0f, 2.0f, {1, 2, 3}}, 1.0f),
                {kF, 0, 0, 0,  //
                 0, kF, 0, 0,  //
                 0, 0, kA, -1, //
                 -kF, -2 * kF, -5 * kA + kB, 5});
}

// An aspect of 0.0001 is positive and finite but still counts as unusable. Yaw 90° points the
// camera's right along +X, so element 0 holds the horizontal focal factor alone; at yaw 0 that
// element would be 0.
TEST(CameraViewProjection, UnusableAspectRatiosKeepTheFocalFactor) {
  for (float aspect : {0.0f, -1.5f, 0.0001f, std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN()}) {
    const auto m = camera_view_projection({kPi / 2, 0.0f, 2.0f, {0, 0, 0}}, aspect);
    EXPECT_NEAR(m[0], kF, 1e-5f) << aspect;
  }
  // A usable aspect does divide the factor: 3.1218 / 4 = 0.7805.
  EXPECT_NEAR(camera_view_projection({kPi / 2, 0.0f, 2.0f, {0, 0, 0}}, 4.0f)[0], kF / 4, 1e-5f);
}

// With distance 0 the eye equals the target, and normalising their difference would divide by
// zero. The expected axes are those of yaw 0 and pitch 0 at any other distance.
TEST(CameraBasis, EyeOnTheTargetStillLooksWhereTheAnglesPoint) {
  const CameraBasis b = camera_basis({0.0f, 0.0f, 0.0f, {3, 4, 5}});
  expect_vec(b.forward, {-1, 0, 0}, "forward");
  expect_vec(b.right, {0, 0, -1}, "right");
  expect_vec(b.up, {0, 1, 0}, "up");
  expect_valid_basis(b);
}

// At a pitch of ±90° forward is parallel to the Y axis, so a cross product of the two has no
// length to normalise. Right must therefore come from the yaw alone, and up then follows from
// right and forward.
TEST(CameraBasis, StraightUpOrDownKeepsTheYawsRight) {
  const CameraBasis above = camera_basis({0.0f, kPi / 2, 5.0f, {0, 0, 0}});
  expect_vec(above.forward, {0, -1, 0}, "forward");
  expect_vec(above.right, {0, 0, -1}, "right");
  expect_vec(above.up, {-1, 0, 0}, "up");
  expect_valid_basis(above);

  const CameraBasis below = camera_basis({kPi / 2, -kPi / 2, 5.0f, {0, 0, 0}});
  expect_vec(below.forward, {0, 1, 0}, "forward");
  expect_vec(below.right, {1, 0, 0}, "right");
  expect_vec(below.up, {0, 0, 1}, "up");
  expect_valid_basis(below);

  // Nearly straight up agrees with exactly straight up (no flip at the pole).
  const CameraBasis near_pole = camera_basis({0.0f, kPi / 2 - 1e-3f, 5.0f, {0, 0, 0}});
  expect_vec(near_pole.right, above.right, "right near the pole");
}

TEST(CameraBasis, EveryCameraGivesAValidBasisAndCentresItsTarget) {
  for (float yaw : {-3.0f, -1.0f, 0.0f, 0.7f, 2.5f}) {
    for (float pitch : {-kPi / 2, -1.2f, -0.3f, 0.0f, 0.4f, 1.5f, kPi / 2}) {
      for (float distance : {0.0f, 1e-7f, 0.5f, 8.0f, 60.0f}) {
        const BrainViewCamera cam{yaw, pitch, distance, {1.0f, -2.0f, 0.5f}};
        expect_valid_basis(camera_basis(cam));
        const auto m = camera_view_projection(cam, 1.6f);
        for (float v : m) EXPECT_TRUE(std::isfinite(v));
        if (distance > 0.25f) {  // beyond the near plane the target sits mid-screen
          // The target (1, -2, 0.5) is multiplied through the matrix by hand. Its x and y must
          // vanish after the division by w, and w itself is the distance from the eye; at
          // distances 0 and 1e-7 that division would mean nothing.
          const float x = m[12] + m[0] * 1.0f + m[4] * -2.0f + m[8] * 0.5f;
          const float y = m[13] + m[1] * 1.0f + m[5] * -2.0f + m[9] * 0.5f;
          const float w = m[15] + m[3] * 1.0f + m[7] * -2.0f + m[11] * 0.5f;
          EXPECT_NEAR(x / w, 0.0f, 1e-4f);
          EXPECT_NEAR(y / w, 0.0f, 1e-4f);
          EXPECT_NEAR(w, distance, 1e-4f * distance);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vessarin::brain
