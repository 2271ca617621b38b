/*
 * Paints the brain map into an offscreen texture with OpenGL and returns the texture's id for the
 * window to draw. The first paint loads the entry points and builds the programs, buffers and
 * vertex arrays; later paints resize the target or upload the model only when those have changed.
 * Arcs, nodes and halos are then drawn as instances in that order, between saving and restoring GL
 * state that the window's drawing uses. All GL names live in one Gl object, which delete_gl
 * discards, and a paint after that starts again from nothing. Both paint and delete_gl need the GL
 * context to be current.
 */
#include "memory_views/brain_renderer.hpp"

#include <SDL2/SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vessarin::memory_views {

namespace {

// The GL 3.3 entry points the renderer calls beyond GL 1.1.
#define VESSARIN_BRAIN_GL_FUNCS(X)                                             \
  X(PFNGLCREATESHADERPROC, glCreateShader)                                     \
  X(PFNGLSHADERSOURCEPROC, glShaderSource)                                     \
  X(PFNGLCOMPILESHADERPROC, glCompileShader)                                   \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                       \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                             \
  X(PFNGLDELETESHADERPROC, glDeleteShader)                                     \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                   \
  X(PFNGLATTACHSHADERPROC, glAttachShader)                                     \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                       \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                     \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                           \
  X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                   \
  X(PFNGLUSEPROGRAMPROC, glUseProgram)                                         \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                         \
  X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                             \
  X(PFNGLUNIFORM2FPROC, glUniform2f)                                           \
  X(PFNGLUNIFORM1FPROC, glUniform1f)                                           \
  X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                               \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                               \
  X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                         \
  X(PFNGLGENBUFFERSPROC, glGenBuffers)                                         \
  X(PFNGLBINDBUFFERPROC, glBindBuffer)                                         \
  X(PFNGLBUFFERDATAPROC, glBufferData)                                         \
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                   \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)               \
  X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                       \
  X(PFNGLVERTEXATTRIBDIVISORPROC, glVertexAttribDivisor)                       \
  X(PFNGLDRAWARRAYSINSTANCEDPROC, glDrawArraysInstanced)                       \
  X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                               \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                               \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                     \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                 \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                         \
  X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                             \
  X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                             \
  X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                       \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)               \
  X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                       \
  X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)

}  // namespace

// The renderer's table of entry points (named: the renderer's state holds one).
struct GlFuncs {
// Each member carries the GL function's own name, so calls read f.glUseProgram(...). The same list
// drives the loader, so a new entry added there is both declared and loaded.
#define VESSARIN_BRAIN_GL_MEMBER(type, name) type name = nullptr;
  VESSARIN_BRAIN_GL_FUNCS(VESSARIN_BRAIN_GL_MEMBER)
#undef VESSARIN_BRAIN_GL_MEMBER
};

namespace {

// A missing entry point leaves the view unable to draw anything: stop with its name.
void* brain_gl_entry(const char* name) {
  // SDL can look names up only once a GL context exists, which is why loading waits for the first
  // paint.
  void* fn = SDL_GL_GetProcAddress(name);
  if (fn == nullptr) {
    std::fprintf(stderr, "brain view: the OpenGL entry point %s is missing\n", name);
    std::abort();
  }
  return fn;
}

GlFuncs load_brain_gl() {
  GlFuncs f;
#define VESSARIN_BRAIN_GL_LOAD(type, name) f.name = reinterpret_cast<type>(brain_gl_entry(#name));
  VESSARIN_BRAIN_GL_FUNCS(VESSARIN_BRAIN_GL_LOAD)
#undef VESSARIN_BRAIN_GL_LOAD
  return f;
}

// Turns one instance into a quad that faces the camera. With size 0.5, u_grow 1.6, focal 1 and a
// clip w of 4, a corner moves 0.5 * 1.6 / 4 = 0.2 in normalised coordinates; at w 8 it moves 0.1.
constexpr const char* kNodeVertex = R"(#version 330 core
layout(location = 0) in vec2 a_corner;
layout(location = 1) in vec4 a_pos_size;
layout(location = 2) in vec4 a_colour;
uniform mat4 u_vp;
uniform vec2 u_focal;
uniform float u_grow;
out vec2 v_corner;
out vec4 v_colour;
void main() {
  vec4 c = u_vp * vec4(a_pos_size.xyz, 1.0);
  // Offset in clip space before the divide: the quad shrinks with distance.
  c.xy += a_corner * a_pos_size.w * u_grow * u_focal;
  gl_Position = c;
  v_corner = a_corner;
  v_colour = a_colour;
}
)";

// Cuts the quad down to a disc. Discarded fragments write no depth either, so a quad's empty
// corners cannot hide nodes behind it. A halo's alpha falls with the square of the distance to the
// rim: 0.25 at r 0.5, and at r 0.95 it is below 0.01 and dropped.
constexpr const char* kNodeFragment = R"(#version 330 core
in vec2 v_corner;
in vec4 v_colour;
uniform float u_halo;
out vec4 frag;
void main() {
  float r = length(v_corner);
  if (r > 1.0) discard;
  // A solid core in the node's own colour and a soft glow around it; a
  // halo is all glow.
  float a = u_halo > 0.5 ? (1.0 - r) * (1.0 - r) : (r < 0.5 ? 1.0 : smoothstep(1.0, 0.5, r) * 0.55);
  if (a < 0.01) discard;
  frag = vec4(v_colour.rgb, a * v_colour.a);
}
)";

// a_t is 0 or 1 and picks the segment's first or second end, so two shared vertices serve all
// segments.
constexpr const char* kLineVertex = R"(#version 330 core
layout(location = 0) in float a_t;
layout(location = 1) in vec4 a_colour;
layout(location = 2) in vec3 a_p0;
layout(location = 3) in vec3 a_p1;
uniform mat4 u_vp;
out vec4 v_colour;
void main() {
  gl_Position = u_vp * vec4(mix(a_p0, a_p1, a_t), 1.0);
  v_colour = a_colour;
}
)";

constexpr const char* kLineFragment = R"(#version 330 core
in vec4 v_colour;
out vec4 frag;
void main() { frag = v_colour; }
)";

// The stride of both the node and the halo buffer. The order must stay the same in upload, in
// paint's halo list and in brain_node_layout, which reads four floats at offset 0 and four at
// offset 4.
constexpr int kNodeFloats = 8;  // x, y, z, size, r, g, b, a

}  // namespace

struct BrainRenderer::Gl {
  GlFuncs f;
  GLuint node_program = 0, line_program = 0;
  // -1 is also what GL returns for a uniform it cannot find, and setting location -1 is silently
  // ignored.
  GLint node_vp = -1, node_focal = -1, node_grow = -1, node_halo = -1, line_vp = -1;
  GLuint node_vao = 0, line_vao = 0, halo_vao = 0;
  GLuint quad_buf = 0, node_buf = 0, ends_buf = 0, segment_buf = 0, halo_buf = 0;
  GLuint framebuffer = 0, colour = 0, depth = 0;
  // The size the target was last allocated at; zero never equals a size paint accepts, so the
  // first paint allocates.
  int width = 0, height = 0;
  // Tells a fresh state from an uploaded empty model whose key happens to be 0.
  bool uploaded = false;
  std::uint64_t uploaded_key = 0;
  std::size_t node_count = 0, segment_count = 0;
  std::vector<float> node_data;  // the upload, kept for the halos
};

namespace {

GLuint brain_compile(const GlFuncs& f, GLenum kind, const char* source) {
  const GLuint s = f.glCreateShader(kind);
  f.glShaderSource(s, 1, &source, nullptr);
  f.glCompileShader(s);
  GLint ok = 0;
  f.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (ok == 0) {
    // Zeroed so that it prints as an empty string if the driver writes no log.
    char log[1024] = {};
    f.glGetShaderInfoLog(s, sizeof log, nullptr, log);
    std::fprintf(stderr, "brain view: a shader did not compile: %s\n", log);
  }
  return s;
}

GLuint brain_link(const GlFuncs& f, const char* vertex, const char* fragment) {
  const GLuint vs = brain_compile(f, GL_VERTEX_SHADER, vertex);
  const GLuint fs = brain_compile(f, GL_FRAGMENT_SHADER, fragment);
  const GLuint p = f.glCreateProgram();
  f.glAttachShader(p, vs);
  f.glAttachShader(p, fs);
  f.glLinkProgram(p);
  GLint ok = 0;
  f.glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (ok == 0) {
    char log[1024] = {};
    f.glGetProgramInfoLog(p, sizeof log, nullptr, log);
    std::fprintf(stderr, "brain view: a program did not link: %s\n", log);
  }
  // The shaders are still attached, so GL only marks them here and frees them along with the
  // program.
  f.glDeleteShader(vs);
  f.glDeleteShader(fs);
  return p;
}

void brain_instance_attr(const GlFuncs& f, GLuint index, int floats, int stride_floats, int offset_floats) {
  f.glEnableVertexAttribArray(index);
  // Stride and offset arrive in floats and GL wants bytes: stride 8 and offset 4 become 32 and 16.
  // The pointer refers to whichever buffer is bound to GL_ARRAY_BUFFER at this call, so the caller
  // binds it first.
  f.glVertexAttribPointer(index, floats, GL_FLOAT, GL_FALSE, stride_floats * static_cast<GLsizei>(sizeof(float)),
                          reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset_floats * sizeof(float))));
  // Advances once per instance instead of once per vertex, so all corners of a quad share one
  // node's values.
  f.glVertexAttribDivisor(index, 1);
}

// The node layout over `instances` on the bound vertex array.
void brain_node_layout(const GlFuncs& f, GLuint quad, GLuint instances) {
  // Attribute 0 keeps the quad buffer even after the instance buffer is bound, since each
  // attribute records the buffer bound when its pointer is set. It has no divisor and so steps per
  // corner.
  f.glBindBuffer(GL_ARRAY_BUFFER, quad);
  f.glEnableVertexAttribArray(0);
  f.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  f.glBindBuffer(GL_ARRAY_BUFFER, instances);
  brain_instance_attr(f, 1, 4, kNodeFloats, 0);
  brain_instance_attr(f, 2, 4, kNodeFloats, 4);
}

// The GL state the window's own drawing relies on, put back after a paint.
struct SavedGlState {
  GLint framebuffer = 0, viewport[4] = {}, program = 0, vao = 0, array_buffer = 0;
  GLboolean blend = GL_FALSE, depth = GL_FALSE, scissor = GL_FALSE;
  GLint src_rgb = 0, dst_rgb = 0, src_alpha = 0, dst_alpha = 0;
  GLfloat clear[4] = {};
};

SavedGlState brain_save_state() {
  SavedGlState s;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &s.framebuffer);
  glGetIntegerv(GL_VIEWPORT, s.viewport);
  glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vao);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.array_buffer);
  s.blend = glIsEnabled(GL_BLEND);
  s.depth = glIsEnabled(GL_DEPTH_TEST);
  s.scissor = glIsEnabled(GL_SCISSOR_TEST);
  glGetIntegerv(GL_BLEND_SRC_RGB, &s.src_rgb);
  glGetIntegerv(GL_BLEND_DST_RGB, &s.dst_rgb);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.src_alpha);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &s.dst_alpha);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clear);
  return s;
}

// Switches in both directions, so a capability that paint turned on goes off again if the window
// had it off.
void brain_set(GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); }

void brain_restore_state(const GlFuncs& f, const SavedGlState& s) {
  // The saved binding is used rather than 0, since the window may itself be drawing into a
  // framebuffer object.
  f.glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(s.framebuffer));
  glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
  f.glUseProgram(static_cast<GLuint>(s.program));
  f.glBindVertexArray(static_cast<GLuint>(s.vao));
  f.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(s.array_buffer));
  brain_set(GL_BLEND, s.blend);
  brain_set(GL_DEPTH_TEST, s.depth);
  brain_set(GL_SCISSOR_TEST, s.scissor);
  f.glBlendFuncSeparate(static_cast<GLenum>(s.src_rgb), static_cast<GLenum>(s.dst_rgb),
                        static_cast<GLenum>(s.src_alpha), static_cast<GLenum>(s.dst_alpha));
  glClearColor(s.clear[0], s.clear[1], s.clear[2], s.clear[3]);
}

}  // namespace

BrainRenderer::BrainRenderer() = default;
// Defined here because Gl is incomplete in the header. It makes no GL calls: the GL names are
// released by delete_gl, which has to run first, while the context is current.
BrainRenderer::~BrainRenderer() = default;

// True from the first paint that had a size until delete_gl.
bool BrainRenderer::has_gl() const { return gl_ != nullptr; }

void BrainRenderer::create() {
  gl_ = std::make_unique<Gl>();
  Gl& g = *gl_;
  g.f = load_brain_gl();
  const GlFuncs& f = g.f;
  g.node_program = brain_link(f, kNodeVertex, kNodeFragment);
  g.line_program = brain_link(f, kLineVertex, kLineFragment);
  g.node_vp = f.glGetUniformLocation(g.node_program, "u_vp");
  g.node_focal = f.glGetUniformLocation(g.node_program, "u_focal");
  g.node_grow = f.glGetUniformLocation(g.node_program, "u_grow");
  g.node_halo = f.glGetUniformLocation(g.node_program, "u_halo");
  g.line_vp = f.glGetUniformLocation(g.line_program, "u_vp");

  GLuint buffers[5];
  f.glGenBuffers(5, buffers);
  g.quad_buf = buffers[0];
  g.node_buf = buffers[1];
  g.ends_buf = buffers[2];
  g.segment_buf = buffers[3];
  g.halo_buf = buffers[4];
  // Corners in triangle strip order, so four vertices make the two triangles. They run from -1 to
  // 1 because the fragment shader takes their length as the distance from the node's centre.
  const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
  f.glBindBuffer(GL_ARRAY_BUFFER, g.quad_buf);
  f.glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  const float ends[2] = {0, 1};
  f.glBindBuffer(GL_ARRAY_BUFFER, g.ends_buf);
  f.glBufferData(GL_ARRAY_BUFFER, sizeof ends, ends, GL_STATIC_DRAW);

  GLuint arrays[3];
  f.glGenVertexArrays(3, arrays);
  g.node_vao = arrays[0];
  g.line_vao = arrays[1];
  g.halo_vao = arrays[2];
  // The node and halo arrays differ only in their instance buffer, which lets one program draw
  // both.
  f.glBindVertexArray(g.node_vao);
  brain_node_layout(f, g.quad_buf, g.node_buf);
  f.glBindVertexArray(g.halo_vao);
  brain_node_layout(f, g.quad_buf, g.halo_buf);
  f.glBindVertexArray(g.line_vao);
  f.glBindBuffer(GL_ARRAY_BUFFER, g.ends_buf);
  f.glEnableVertexAttribArray(0);
  f.glVertexAttribPointer(0, 1, GL_FLOAT, GL_FALSE, sizeof(float), nullptr);
  f.glBindBuffer(GL_ARRAY_BUFFER, g.segment_buf);
  // Ten floats per segment: colour, first end, second end, at byte offsets 0, 16 and 28 with a
  // stride of 40. upload copies ViewSegment objects as they lie in memory, so that struct's layout
  // and these numbers must change together.
  brain_instance_attr(f, 1, 4, 10, 0);
  brain_instance_attr(f, 2, 3, 10, 4);
  brain_instance_attr(f, 3, 3, 10, 7);
  f.glBindVertexArray(0);

  // Only names are made here; ensure_target gives them storage once the size is known.
  f.glGenFramebuffers(1, &g.framebuffer);
  glGenTextures(1, &g.colour);
  f.glGenRenderbuffers(1, &g.depth);
}

void BrainRenderer::ensure_target(int width, int height) {
  Gl& g = *gl_;
  // Runs on each paint, so an unchanged size must cost nothing.
  if (g.width == width && g.height == height) return;
  const GlFuncs& f = g.f;
  glBindTexture(GL_TEXTURE_2D, g.colour);
  // Gives the same texture name new storage, so the id that paint returns stays the same across a
  // resize.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // The texture has no mipmaps, and GL's default minifying filter would need them for it to be
  // sampled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  f.glBindRenderbuffer(GL_RENDERBUFFER, g.depth);
  f.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  f.glBindRenderbuffer(GL_RENDERBUFFER, 0);
  f.glBindFramebuffer(GL_FRAMEBUFFER, g.framebuffer);
  f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g.colour, 0);
  f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, g.depth);
  if (f.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    std::fprintf(stderr, "brain view: the offscreen framebuffer is incomplete\n");
  }
  // Recorded after an incomplete framebuffer too, so the message comes once per size and not on
  // each frame.
  g.width = width;
  g.height = height;
}

void BrainRenderer::upload(const brain::view3d::BrainViewModel& model) {
  Gl& g = *gl_;
  // The contents are not compared: a model whose positions, sizes or colours change while its
  // counts stay the same must carry a new key, or the old picture remains.
  if (g.uploaded && g.uploaded_key == model.key && g.node_count == model.nodes.size() &&
      g.segment_count == model.segments.size()) {
    return;
  }
  const GlFuncs& f = g.f;
  // Keeps its capacity, so repeated uploads of similar models rarely allocate.
  g.node_data.clear();
  g.node_data.reserve(model.nodes.size() * kNodeFloats);
  for (const auto& n : model.nodes) {
    g.node_data.insert(g.node_data.end(), {n.x, n.y, n.z, n.size, n.r, n.g, n.b, n.a});
  }
  f.glBindBuffer(GL_ARRAY_BUFFER, g.node_buf);
  f.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.node_data.size() * sizeof(float)),
                 g.node_data.empty() ? nullptr : g.node_data.data(), GL_DYNAMIC_DRAW);
  f.glBindBuffer(GL_ARRAY_BUFFER, g.segment_buf);
  f.glBufferData(GL_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(model.segments.size() * sizeof(brain::view3d::ViewSegment)),
                 model.segments.empty() ? nullptr : model.segments.data(), GL_DYNAMIC_DRAW);
  // These counts drive the instanced draws, and node_count also bounds the halo lookups into
  // node_data, so they are set together with the data.
  g.node_count = model.nodes.size();
  g.segment_count = model.segments.size();
  g.uploaded = true;
  g.uploaded_key = model.key;
  ++counters_.uploads;
}

// Returns 0 when there is no area to paint, otherwise the colour texture's id. The texture stays
// the renderer's own: the next paint overwrites it and delete_gl removes it.
std::uint32_t BrainRenderer::paint(const brain::view3d::BrainViewModel& model,
                                   const std::array<float, 16>& view_projection, std::array<float, 2> focal,
                                   std::span<const LiveHalo> live, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  if (!gl_) create();
  // Saved before ensure_target and upload, which already change the framebuffer and array buffer
  // bindings.
  const SavedGlState saved = brain_save_state();
  Gl& g = *gl_;
  const GlFuncs& f = g.f;
  ensure_target(width, height);
  upload(model);

  f.glBindFramebuffer(GL_FRAMEBUFFER, g.framebuffer);
  glViewport(0, 0, width, height);
  // The scissor also limits glClear, so a clip rectangle left by the window would leave part of
  // the target uncleared.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.020f, 0.027f, 0.055f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_BLEND);
  // Alpha has its own factors to keep the image opaque over the cleared 1.0: a source alpha of
  // 0.55 gives 0.55 + 0.45 * 1 = 1. With the colour factors it would drop to about 0.75 and the
  // window would show through.
  f.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

  // Arcs first, under the points, without depth.
  glDisable(GL_DEPTH_TEST);
  if (g.segment_count > 0) {
    f.glUseProgram(g.line_program);
    f.glUniformMatrix4fv(g.line_vp, 1, GL_FALSE, view_projection.data());
    f.glBindVertexArray(g.line_vao);
    f.glDrawArraysInstanced(GL_LINES, 0, 2, static_cast<GLsizei>(g.segment_count));
  }
  // Uniforms go to the program in use, so it is selected first. The matrix and focal set here also
  // serve the halo pass below.
  f.glUseProgram(g.node_program);
  f.glUniformMatrix4fv(g.node_vp, 1, GL_FALSE, view_projection.data());
  f.glUniform2f(g.node_focal, focal[0], focal[1]);
  if (g.node_count > 0) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // The quad reaches 1.6 times the node's size and the solid core half of that, 0.8 times.
    f.glUniform1f(g.node_grow, 1.6f);
    f.glUniform1f(g.node_halo, 0.0f);
    f.glBindVertexArray(g.node_vao);
    f.glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(g.node_count));
    // Off again so that halos are not hidden by the depth the nodes just wrote.
    glDisable(GL_DEPTH_TEST);
  }
  // Live nodes: a wide, bright halo over the node, fading with its strength.
  std::vector<float> halos;
  for (const LiveHalo& h : live) {
    // A halo may name a node that the uploaded model does not have; reading on would run past the
    // end of node_data.
    if (h.node >= g.node_count) continue;
    // Node 3 starts at float 24. Reading the CPU copy avoids fetching the GL buffer back.
    const float* n = &g.node_data[static_cast<std::size_t>(h.node) * kNodeFloats];
    // Position and size are the node's own. Each colour channel is lifted halfway to white, 0.2
    // becoming 0.6, and alpha runs from 0.35 at strength 0 to 1.0 at strength 1; the node's own
    // alpha is not used.
    halos.insert(halos.end(), {n[0], n[1], n[2], n[3], std::min(1.0f, n[4] * 0.5f + 0.5f),
                               std::min(1.0f, n[5] * 0.5f + 0.5f), std::min(1.0f, n[6] * 0.5f + 0.5f),
                               0.35f + 0.65f * h.strength});
  }
  if (!halos.empty()) {
    f.glBindBuffer(GL_ARRAY_BUFFER, g.halo_buf);
    f.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(halos.size() * sizeof(float)), halos.data(),
                   GL_STREAM_DRAW);
    // The target's colour is kept whole and the halo added to it, so overlapping halos brighten.
    // Alpha still comes out as 1.
    f.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Twice the nodes' factor, so a halo extends well past the node it surrounds.
    f.glUniform1f(g.node_grow, 3.2f);
    f.glUniform1f(g.node_halo, 1.0f);
    f.glBindVertexArray(g.halo_vao);
    f.glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(halos.size() / kNodeFloats));
  }
  brain_restore_state(f, saved);
  // GL may hold several error flags and returns one per call, so they are read until none is left.
  // A flag raised before this paint is counted here too.
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
    ++counters_.gl_errors;
    std::fprintf(stderr, "brain view: GL error 0x%04x while painting\n", e);
  }
  ++counters_.paints;
  return g.colour;
}

// Returns the number of GL errors seen while deleting, and 0 when nothing was ever painted. The
// count is returned because counters_ is cleared below.
std::uint64_t BrainRenderer::delete_gl() {
  std::uint64_t errors = 0;
  if (gl_) {
    Gl& g = *gl_;
    const GlFuncs& f = g.f;
    f.glDeleteProgram(g.node_program);
    f.glDeleteProgram(g.line_program);
    const GLuint arrays[3] = {g.node_vao, g.line_vao, g.halo_vao};
    f.glDeleteVertexArrays(3, arrays);
    const GLuint buffers[5] = {g.quad_buf, g.node_buf, g.ends_buf, g.segment_buf, g.halo_buf};
    f.glDeleteBuffers(5, buffers);
    f.glDeleteFramebuffers(1, &g.framebuffer);
    glDeleteTextures(1, &g.colour);
    f.glDeleteRenderbuffers(1, &g.depth);
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
      ++errors;
      std::fprintf(stderr, "brain view: GL error 0x%04x while deleting\n", e);
    }
  }
  // Drops the recorded size and upload key along with the names, so a later paint allocates and
  // uploads everything again.
  gl_.reset();
  counters_ = {};
  return errors;
}

}  // namespace vessarin::memory_views
