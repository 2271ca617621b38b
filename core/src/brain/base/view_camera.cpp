#include "brain/base/view_camera.hpp"

#include <cmath>

namespace vessarin::brain {

namespace {

constexpr float kDegenerate = 1e-6f;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }

// The unit direction from the target to the eye.
Vec3 orbit_direction(const BrainViewCamera& c) {
  const float cp = std::cos(c.pitch);
  return {std::cos(c.yaw) * cp, std::sin(c.pitch), std::sin(c.yaw) * cp};
}

}  // namespace

Vec3 camera_eye(const BrainViewCamera& camera) {
  const Vec3 dir = orbit_direction(camera);
  return {camera.target[0] + camera.distance * dir[0], camera.target[1] + camera.distance * dir[1],
          camera.target[2] + camera.distance * dir[2]};
}

CameraBasis camera_basis(const BrainViewCamera& camera) {
  constexpr Vec3 world_up{0.0f, 1.0f, 0.0f};
  Vec3 forward = sub(camera.target, camera_eye(camera));
  const float flen = length(forward);
  // With the eye on the target there is no line of sight; look where the
  // angles point, as the camera would at any distance.
  forward = flen < kDegenerate ? scale(orbit_direction(camera), -1.0f) : scale(forward, 1.0f / flen);

  Vec3 right = cross(forward, world_up);
  const float rlen = length(right);
  // Looking straight along the up axis, forward × up vanishes; the yaw still
  // says which way is right (the limit of the cross product as pitch nears ±90°).
  right = rlen < kDegenerate ? Vec3{std::sin(camera.yaw), 0.0f, -std::cos(camera.yaw)} : scale(right, 1.0f / rlen);

  const Vec3 up = cross(right, forward);
  return CameraBasis{right, up, forward};
}

std::array<float, 16> camera_view_projection(const BrainViewCamera& camera, float aspect) {
  const CameraBasis b = camera_basis(camera);
  const Vec3 eye = camera_eye(camera);

  // View (look-at), column-major: rows right, up, -forward.
  std::array<float, 16> view{};
  for (int col = 0; col < 3; ++col) {
    view[col * 4 + 0] = b.right[col];
    view[col * 4 + 1] = b.up[col];
    view[col * 4 + 2] = -b.forward[col];
  }
  view[12] = -dot(b.right, eye);
  view[13] = -dot(b.up, eye);
  view[14] = dot(b.forward, eye);
  view[15] = 1.0f;

  const float f = 1.0f / std::tan(kBrainViewFovY * 0.5f);
  const float fx = (std::isfinite(aspect) && aspect > 0.0001f) ? f / aspect : f;
  std::array<float, 16> proj{};
  proj[0] = fx;
  proj[5] = f;
  proj[10] = (kBrainViewFar + kBrainViewNear) / (kBrainViewNear - kBrainViewFar);
  proj[11] = -1.0f;
  proj[14] = 2.0f * kBrainViewFar * kBrainViewNear / (kBrainViewNear - kBrainViewFar);

  std::array<float, 16> out{};
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += proj[k * 4 + row] * view[col * 4 + k];
      out[col * 4 + row] = sum;
    }
  }
  return out;
}

}  // namespace vessarin::brain
