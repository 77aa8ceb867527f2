// Default shader programs of the programmable pipeline: the 32-bit shader key of the features a
// draw needs, the "#define" preamble that turns a key into source text, the shader environment
// text, the caches of compiled shaders and linked programs (200 entries each; a full cache gives
// up its least recently used entry), each program's record of uniform and attribute locations
// with shadow copies of the uniforms last sent, stored shader binaries for drivers without a
// compiler, and the default vertex and fragment shaders.
//
// The default shaders are GLSL ES 1.00 of our own, compiled at run time; without a shader compiler
// ("CompileShaders" 0) the programs are read from "shader_bin/%08x.bin".
//
// Settings (group "GX"): "UserShaderEnvironment", "GL2FastFog", "ShaderUniformShadowMem".
#pragma once
#include <cstdint>

#include "gx/gx_shader.h"

class CQxMaterial;
struct QxGxPrimBatch;

// Key bits 0..17 (each names one define) and the value fields of the fragment key.
constexpr uint32_t QX_KEY_FRAGMENT = 1u << 0;
constexpr uint32_t QX_KEY_UV0_STREAM = 1u << 1;
constexpr uint32_t QX_KEY_UV1_STREAM = 1u << 2;
constexpr uint32_t QX_KEY_COL_STREAM = 1u << 3;
constexpr uint32_t QX_KEY_NORM_STREAM = 1u << 4;
constexpr uint32_t QX_KEY_SKINWEIGHT_STREAM = 1u << 7;
constexpr uint32_t QX_KEY_SKININDICES_STREAM = 1u << 8;
constexpr uint32_t QX_KEY_SKIN_NORMALS = 1u << 9;
constexpr uint32_t QX_KEY_SKIN_MAJOR_BONE = 1u << 10;
constexpr uint32_t QX_KEY_LIGHT_EMISSIVE = 1u << 11;
constexpr uint32_t QX_KEY_LIGHT_AMBIENT = 1u << 12;
constexpr uint32_t QX_KEY_LIGHT_DIFFUSE = 1u << 13;
constexpr uint32_t QX_KEY_LIGHT_SPECULAR = 1u << 14;
constexpr uint32_t QX_KEY_FOG = 1u << 15;
constexpr uint32_t QX_KEY_TEX0 = 1u << 16;
constexpr uint32_t QX_KEY_TEX1 = 1u << 17;
constexpr int QX_KEY_BLEND_SHIFT = 18;
constexpr int QX_KEY_ALPHA_TEST_SHIFT = 21;
constexpr int QX_KEY_EFFECT_PRESET_SHIFT = 24;
constexpr int QX_KEY_ALPHA_BLEND_SHIFT = 28;

// State flags of a draw the key reads beside the lighting and fog bits.
constexpr uint32_t QX_GX_SKINNED_NORMALS = 0x10000000;
constexpr uint32_t QX_GX_MAJOR_BONE_NORMALS = 0x20000000;

// What the key of a draw is made from.
struct QxGxShaderKeyInput {
  const CQxMaterial* material;
  uint32_t stateFlags;  // the state flags at submission
  bool uv0, uv1, colours, normals, skinned;
};

uint32_t QxGxMakeShaderKey(const QxGxShaderKeyInput& draw, GLenum shaderType);
// The preamble of a key; the text is cut to the buffer (always terminated).
void QxGxWriteShaderDefines(uint32_t key, char* buffer, int size);

constexpr int QX_GX_UNIFORM_COUNT = 42;
extern const char* const kQxGxUniformNames[QX_GX_UNIFORM_COUNT];
extern const uint8_t kQxGxUniformFloats[QX_GX_UNIFORM_COUNT];

struct QxGxProgramInfo {
  GLint uniforms[QX_GX_UNIFORM_COUNT];  // -1 = absent
  float* shadows[QX_GX_UNIFORM_COUNT];  // the value last sent, or null (sent every time)
  GLint attributes[QX_GX_ATTRIBUTE_COUNT];
  GLint attributeEnd;  // one more than the highest attribute location found
};

constexpr int QX_GX_CACHE_ENTRIES = 200;

struct QxGxGLObjectEntry {
  uint32_t key;
  uint32_t name;        // 0 = free
  uint32_t generation;  // the graphics module's flush count when it was made
  uint32_t lastUse;
};

// GL objects by key. A full table gives up its least recently used entry, deleting its object,
// so no entry ever describes another's object.
class CQxGxGLObjectCache {
 public:
  virtual ~CQxGxGLObjectCache() = default;
  // The slot now holding (key, name).
  virtual int Add(uint32_t key, uint32_t name);
  // The slot of a key (marked used), or -1.
  int Find(uint32_t key);
  // Deletes every object and empties the table.
  void Clear();
  int count = 0;  // one more than the highest slot ever used
  QxGxGLObjectEntry entries[QX_GX_CACHE_ENTRIES] = {};

 protected:
  virtual void deleteObject(int slot) = 0;
  uint32_t clock_ = 0;
};

class CQxGxShaderCache : public CQxGxGLObjectCache {
 protected:
  void deleteObject(int slot) override;
};

class CQxGxProgramCache : public CQxGxGLObjectCache {
 public:
  int Add(uint32_t key, uint32_t name) override;
  QxGxProgramInfo infos[QX_GX_CACHE_ENTRIES] = {};

 protected:
  void deleteObject(int slot) override;
};

// Fills a program's record: uniform locations with shadows from the pool, attribute locations.
void QxGxFillProgramInfo(GLuint program, QxGxProgramInfo* info);

// Made at the back end's start on GL ES 2 (and again after GL objects were lost).
void QxGxShaderSetup();
// Deletes every cached program and shader (GL objects lost); programs are rebuilt on demand.
void QxGxDeleteShaderObjects();
// Forgets the caches, the pool and the environment (the module's run ends).
void QxGxShaderProgramsReset();
const char* QxGxShaderEnvironment();
CQxGxShaderCache* QxGxShaders();
CQxGxProgramCache* QxGxPrograms();

// The default program of a draw (compiled and linked on first use of its key) and its record.
bool QxGxGetDefaultProgram(const QxGxShaderKeyInput& draw, GLuint* program, QxGxProgramInfo** info);
GLuint QxGxMakeDefaultShader(const QxGxShaderKeyInput& draw, GLenum shaderType);
// The key input of a pending batch.
QxGxShaderKeyInput QxGxKeyInputOf(const QxGxPrimBatch* batch);
// The program of a batch, current afterwards: its material's technique when it has an enabled one
// (and custom shaders are allowed), else the default program of its key. False when none could be
// made.
bool QxGxSelectProgram(const QxGxPrimBatch* batch, GLuint* program, QxGxProgramInfo** info);
// The standard uniforms of a batch; a value is sent only when it differs from the shadow copy.
void QxGxSetProgramUniforms(GLuint program, QxGxProgramInfo* info, const QxGxPrimBatch* batch);
// Skin matrices a program takes; a batch with more sends these (and says so once).
constexpr int QX_GX_MAX_SKIN_MATRICES = 32;

// Hands the shader its stored binary "shader_bin/%08x.bin" (the hash of its sources).
void QxGxLoadShaderBinary(GLuint shader, const char* const* sources);
// The hash that names a list of sources' binary (case-folded, from 0).
uint32_t QxGxShaderSourceHash(const char* const* sources);

extern const char kQxGxDefaultVertexShader[];
extern const char kQxGxDefaultFragmentShader[];
