// The orbit camera of the 3D brain view: it circles a target point at a
// distance, turned by yaw and pitch (radians, +Y up). These functions give the
// vectors and the matrix that drawing and hit testing share.
#pragma once

#include <array>

namespace vessarin::brain {

struct BrainViewCamera {
  float yaw = 0.0f;
  float pitch = 0.0f;
  float distance = 0.0f;
  std::array<float, 3> target{0.0f, 0.0f, 0.0f};
};

using Vec3 = std::array<float, 3>;

struct CameraBasis {
  Vec3 right;
  Vec3 up;
  Vec3 forward;
};

inline constexpr float kBrainViewFovY = 0.62f;  // radians, about 35.5 degrees
inline constexpr float kBrainViewNear = 0.18f;
inline constexpr float kBrainViewFar = 120.0f;

// target + distance * (cos(yaw)cos(pitch), sin(pitch), sin(yaw)cos(pitch)).
Vec3 camera_eye(const BrainViewCamera& camera);

// Right, up and forward unit vectors, always an orthonormal right-handed
// basis: with the eye on the target (distance 0) forward is the direction the
// yaw and pitch look along, and looking straight up or down (pitch ±90°)
// right is the horizontal direction the yaw gives.
CameraBasis camera_basis(const BrainViewCamera& camera);

// projection × view, column-major (m[col * 4 + row]); right-handed with clip
// depth −1..1. A non-finite or tiny aspect ratio (≤ 0.0001) counts as 1.
std::array<float, 16> camera_view_projection(const BrainViewCamera& camera, float aspect);

}  // namespace vessarin::brain
