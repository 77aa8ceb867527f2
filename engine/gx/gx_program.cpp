// Default shader programs: keys, preamble, environment, caches, program records and stored
// binaries.
#include "gx/gx_program.h"

#include <cstdio>
#include <cstring>

#include "graphics/material.h"
#include "graphics/texture.h"
#include "gx/gx.h"
#include "qxcrt/zyr_api.h"
#include "util/hash.h"
#include "util/serial.h"

// A uniform's position here is its index in kQxGxUniformFloats and in the uniforms and shadows
// arrays of a program record, so an entry added or moved in one table must be added or moved in
// the other.
const char* const kQxGxUniformNames[QX_GX_UNIFORM_COUNT] = {
    "inPMVMat",        "inMVMat",         "inMVRotMat",         "inModelRotMat",      "inModelPos",
    "inCamPos",        "inSampler0",      "inSampler1",         "inSampler2",         "inSampler3",
    "inAlphaTestValue", "inMaterialAmbient", "inAmbient",       "inEmissive",         "inDiffuse",
    "inDiffuseDir",    "inMaterialDiffuse", "inSpecular",       "inSpecularHalfVec",  "inMaterialSpecular",
    "inFogNear",       "inFogRange",      "inFogColour",        "inSkinMats",         "inUVOffset",
    "inUVScale",       "inUV1Scale",      "inUV2Scale",         "inUV3Scale",         "inTextureSize",
    "inTextureSize1",  "inTextureSize2",  "inTextureSize3",     "inOOTextureSize",    "inOOTextureSize1",
    "inOOTextureSize2", "inOOTextureSize3", "inDisplaySize",    "inDeviceSize",       "inDisplayRotScaleMat",
    "inPipelineConfig", "inEyePos"};
// How many floats a shadow of each uniform holds, for example 16 for a 4x4 matrix. Entry 23 is 0
// because its real size, 512, does not fit a byte; QxGxFillProgramInfo puts kSkinMatsFloats in its
// place.
const uint8_t kQxGxUniformFloats[QX_GX_UNIFORM_COUNT] = {16, 16, 9, 9, 3, 3, 1, 1, 1, 1, 1, 4, 4, 4,
                                                           4,  3,  4, 4, 4, 4, 1, 1, 4, 0, 2, 2, 2, 2,
                                                           2,  2,  2, 2, 2, 2, 2, 2, 2, 2, 2, 9, 2, 3};

namespace {

// "inSkinMats" is 32 matrices of 16 floats: more than a byte can say.
constexpr int kSkinMatsUniform = 23;
constexpr int kSkinMatsFloats = 32 * 16;
// The environment text's buffer, and the preamble's.
constexpr size_t kEnvironmentSize = 256;
// Room for the longest preamble QxGxWriteShaderDefines can write: the 18 names take 391 characters
// with FAST_FOG, the four numbered defines at most 84, so 475 and the terminator. A new define has
// to fit in what is left.
constexpr int kPreambleSize = 512;
// A stored binary larger than this is not believed.
constexpr uint32_t kMaxBinary = 16u << 20;

// Indexed by key bit: bit 0 writes FRAGMENT, bit 17 writes TEX1. The order must follow the QX_KEY_
// bit positions, or shaders are compiled with the wrong features.
const char* const kDefineNames[18] = {"FRAGMENT",          "UV0_STREAM",         "UV1_STREAM",    "COL_STREAM",
                                      "NORM_STREAM",       "TANGENT_STREAM",     "BITANGENT_STREAM",
                                      "SKINWEIGHT_STREAM", "SKININDICES_STREAM", "SKIN_NORMALS",
                                      "SKIN_MAJOR_BONE",   "LIGHT_EMISSIVE",     "LIGHT_AMBIENT",
                                      "LIGHT_DIFFUSE",     "LIGHT_SPECULAR",     "FOG",
                                      "TEX0",              "TEX1"};

struct ProgramModule {
  CQxGxShaderCache* shaders;
  CQxGxProgramCache* programs;
  // Held in place, not on the heap, because the shader hooks keep a pointer to it; after a reset
  // that pointer still reads valid, empty text.
  char environment[kEnvironmentSize];
  bool fastFog;
  uint8_t* pool;  // uniform shadows, never compacted
  // poolUsed only grows until QxGxShaderProgramsReset. Deleting a program or freeing a record
  // gives no floats back.
  size_t poolSize, poolUsed;
};
ProgramModule g_programs{};

int bitsOf(uint32_t value, int shift, uint32_t mask) { return static_cast<int>((value >> shift) & mask); }

// QxGxMakeShaderKey uses this to give a blend mode 5 material whose first texture has alpha an
// alpha test when it asks for none itself.
bool alphaFromTexture(const CQxMaterial& m) {
  const CQxTexture* t = m.textures[0];
  return m.BlendMode() == 5 && t && (t->texFlags & QX_TEXTURE_HAS_ALPHA);
}

// Out must already be terminated, and size counts the terminator: with size 256 and 250 characters
// used, 5 more fit. Cut is set on truncation and never cleared, so one flag can cover several
// calls.
void appendBounded(char* out, size_t size, const char* text, bool* cut) {
  const size_t used = std::strlen(out);
  const size_t length = std::strlen(text);
  const size_t room = used + 1 < size ? size - used - 1 : 0;
  const size_t n = length < room ? length : room;
  if (n < length) *cut = true;
  std::memcpy(out + used, text, n);
  if (used + n < size) out[used + n] = '\0';
}

// Carves the next floats off the pool. Null means no pool or not enough room left, so a record can
// lack a shadow for a uniform the program does have; a smaller request may still succeed later.
float* takeShadow(int floats) {
  const size_t bytes = static_cast<size_t>(floats) * sizeof(float);
  if (!g_programs.pool || g_programs.poolUsed + bytes > g_programs.poolSize) return nullptr;
  float* shadow = reinterpret_cast<float*>(g_programs.pool + g_programs.poolUsed);
  g_programs.poolUsed += bytes;
  return shadow;
}

// The hook's record for a program outside the cache. It lives on the heap and goes back through
// freeTechniqueInfo, but its shadows come from the shared pool and die with it. Null when memory
// runs out.
void* makeTechniqueInfo(GLuint program) {
  auto* info = static_cast<QxGxProgramInfo*>(qxcrt::calloc(1, sizeof(QxGxProgramInfo)));
  if (info) QxGxFillProgramInfo(program, info);
  return info;
}
void freeTechniqueInfo(void* info) { qxcrt::free(info); }

// The group-file version header in front of a stored binary: one byte 61, three version bytes and,
// from 0x030102 on, a 16-bit word.
bool readBinaryHeader() {
  // Leaves the serialiser at the format field. Bytes 61, 3, 1, 2 give version 0x030102, so the
  // word is read and dropped; with 61, 3, 1, 1 the header ends after four bytes.
  uint8_t bytes[4] = {};
  if (QxSerialU8(bytes, 4) != 4 || bytes[0] != 61) return false;
  const uint32_t version = static_cast<uint32_t>(bytes[1]) << 16 | static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  uint16_t word = 0;
  return version < 0x030102 || QxSerialU16(&word, 1) == 2;
}

}  // namespace

// ---- keys and preamble ----

uint32_t QxGxMakeShaderKey(const QxGxShaderKeyInput& draw, GLenum shaderType) {
  // Without a material the key says nothing but the shader type, so such draws share one program.
  if (!draw.material) return shaderType == GL_FRAGMENT_SHADER ? QX_KEY_FRAGMENT : 0;
  const CQxMaterial& m = *draw.material;
  const uint32_t state = draw.stateFlags;
  const uint32_t gxFlags = QxGxStatePtr ? QxGx().flags : 0;
  const uint32_t units = QxGxStatePtr ? QxGx().numTextureUnits : 2;
  // At most two texture stages count. Shade mode 7, or a custom shader that the flags forbid,
  // lowers that to one, while a count of zero stays zero.
  int stages = units < 2 ? static_cast<int>(units) : 2;
  if (m.ShadeMode() == 7 || (m.shader && (gxFlags & QX_GX_NO_CUSTOM_SHADERS))) stages = stages < 1 ? stages : 1;
  const bool lit = !(m.flags & QX_MATERIAL_UNLIT);
  const bool tex0 = m.textures[0] != nullptr, tex1 = m.textures[1] != nullptr;
  uint32_t key = 0;
  if (tex0 && draw.uv0) key |= QX_KEY_UV0_STREAM;
  if (tex1 && draw.uv1 && stages >= 2) key |= QX_KEY_UV1_STREAM;
  // An unlit material normally ignores vertex colours, but blend mode 1 takes its alpha from them
  // (QxGxPrepareColours writes the half alpha there), so the stream stays.
  if (draw.colours && m.CombineMode() != 3 && (lit || m.BlendMode() == 1)) key |= QX_KEY_COL_STREAM;
  if (lit && draw.normals && (state & (QX_GX_LIGHT_DIFFUSE | QX_GX_LIGHT_SPECULAR))) key |= QX_KEY_NORM_STREAM;
  if (draw.skinned) key |= QX_KEY_SKINWEIGHT_STREAM | QX_KEY_SKININDICES_STREAM;
  // Skinned normals need both a normal stream and bone weights, and the major-bone variant exists
  // only on top of them.
  if ((key & QX_KEY_NORM_STREAM) && (key & QX_KEY_SKINWEIGHT_STREAM) && (state & QX_GX_SKINNED_NORMALS)) {
    key |= QX_KEY_SKIN_NORMALS;
    if (state & QX_GX_MAJOR_BONE_NORMALS) key |= QX_KEY_SKIN_MAJOR_BONE;
  }
  if (lit && (state & QX_GX_LIGHT_EMISSIVE)) key |= QX_KEY_LIGHT_EMISSIVE;
  if (lit && (state & QX_GX_LIGHT_AMBIENT)) key |= QX_KEY_LIGHT_AMBIENT;
  if (lit && (state & QX_GX_LIGHT_DIFFUSE) && draw.normals) key |= QX_KEY_LIGHT_DIFFUSE;
  if (lit && (state & QX_GX_LIGHT_SPECULAR) && draw.normals) key |= QX_KEY_LIGHT_SPECULAR;
  if ((state & QX_GX_FOG) && !(m.flags & QX_MATERIAL_NO_FOG)) key |= QX_KEY_FOG;
  // The vertex key ends here. Texture, combine, alpha test and preset choices concern the fragment
  // shader alone, so draws that differ only in those have equal vertex keys.
  if (shaderType != GL_FRAGMENT_SHADER) return key;
  key |= QX_KEY_FRAGMENT;
  if (tex0) key |= QX_KEY_TEX0;
  if (tex1 && stages >= 2) key |= QX_KEY_TEX1;
  key |= static_cast<uint32_t>(m.CombineMode() & 7) << QX_KEY_BLEND_SHIFT;
  int alphaTest = m.AlphaTestMode();
  // An explicit alpha test mode wins; only mode 0 is replaced by 5.
  if (alphaTest == 0 && alphaFromTexture(m)) alphaTest = 5;
  // The field is three bits wide, so a mode of 8 or more would spill into the neighbouring bits;
  // it is left at 0, which writes no ALPHA_TEST define.
  if (alphaTest < 8) key |= static_cast<uint32_t>(alphaTest) << QX_KEY_ALPHA_TEST_SHIFT;
  key |= static_cast<uint32_t>(m.ShadeMode() & 0xF) << QX_KEY_EFFECT_PRESET_SHIFT;
  const uint32_t caps = QxGxStatePtr ? QxGx().caps : 0;
  // With this capability bit set the field stays 0, and the shader gets no ALPHA_BLEND define.
  if (!(caps & 0x400)) key |= static_cast<uint32_t>(m.BlendMode() & 7) << QX_KEY_ALPHA_BLEND_SHIFT;
  return key;
}

void QxGxWriteShaderDefines(uint32_t key, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  int used = 0;
  // A define that does not fit is cut at the buffer's end; the caller's buffer is sized for all.
  auto advance = [&](int n) {
    // snprintf returns the length it wanted, not what it wrote. With size 512, 500 used and 30
    // wanted, used becomes 511, and the later puts see a full buffer and write nothing.
    if (n > 0) used = used + n < size ? used + n : size - 1;
  };
  auto putName = [&](const char* name) {
    if (used < size - 1) advance(std::snprintf(buffer + used, static_cast<size_t>(size - used), "#define %s \n", name));
  };
  auto put = [&](const char* format, int value) {
    if (used < size - 1) advance(std::snprintf(buffer + used, static_cast<size_t>(size - used), format, value));
  };
  for (int bit = 0; bit < 18; ++bit) {
    if (!(key & (1u << bit))) continue;
    // The key does not record which fog define was written, so the setting must not change while
    // shaders built with the other one are cached.
    const char* name = bit == 15 && g_programs.fastFog ? "FAST_FOG" : kDefineNames[bit];
    putName(name);
  }
  const int alphaTest = bitsOf(key, QX_KEY_ALPHA_TEST_SHIFT, 7), blend = bitsOf(key, QX_KEY_BLEND_SHIFT, 7);
  const int preset = bitsOf(key, QX_KEY_EFFECT_PRESET_SHIFT, 0xF), alphaBlend = bitsOf(key, QX_KEY_ALPHA_BLEND_SHIFT, 7);
  // A zero field writes no define at all, so the shader source must treat an undefined name as
  // mode 0.
  if (alphaTest) put("#define ALPHA_TEST %d\n", alphaTest);
  if (blend) put("#define BLEND %d\n", blend);
  if (preset) put("#define EFFECT_PRESET %d\n", preset);
  if (alphaBlend) put("#define ALPHA_BLEND %d\n", alphaBlend);
}

// ---- caches ----

int CQxGxGLObjectCache::Find(uint32_t key) {
  // Count is one past the highest slot filled, not the number of live entries, so empty slots in
  // between are skipped by their zero name. A hit renews lastUse, which protects the entry from
  // eviction in Add.
  for (int i = 0; i < count; ++i)
    if (entries[i].name && entries[i].key == key) {
      entries[i].lastUse = ++clock_;
      return i;
    }
  return -1;
}

// Takes ownership of the GL name. It does not check whether the key is already present; callers
// that want one entry per key call Find first.
int CQxGxGLObjectCache::Add(uint32_t key, uint32_t name) {
  int slot = -1;
  for (int i = 0; i < QX_GX_CACHE_ENTRIES && slot < 0; ++i)
    if (!entries[i].name) slot = i;
  if (slot < 0) {
    // Full: the entry used longest ago goes, with its GL object.
    slot = 0;
    for (int i = 1; i < QX_GX_CACHE_ENTRIES; ++i)
      if (entries[i].lastUse < entries[slot].lastUse) slot = i;
    // Deletes through the derived class, so a program's record is blanked together with its GL
    // object before the slot is reused.
    deleteObject(slot);
  }
  const uint32_t generation = QxGxStatePtr ? QxGx().flushCount : 0;
  entries[slot] = QxGxGLObjectEntry{key, name, generation, ++clock_};
  if (slot + 1 > count) count = slot + 1;
  return slot;
}

void CQxGxGLObjectCache::Clear() {
  // The objects must go before the entries are blanked, since deleteObject reads the name from the
  // entry.
  for (int i = 0; i < count; ++i)
    if (entries[i].name) deleteObject(i);
  for (QxGxGLObjectEntry& e : entries) e = QxGxGLObjectEntry{};
  count = 0;
}

void CQxGxShaderCache::deleteObject(int slot) {
  // GL keeps a shader that is still attached to a program until it is detached, so evicting one
  // does not harm programs linked from it.
  glDeleteShader(entries[slot].name);
  entries[slot].name = 0;
}

void CQxGxProgramCache::deleteObject(int slot) {
  glDeleteProgram(entries[slot].name);
  entries[slot].name = 0;
  // Drops the shadow pointers and locations of the deleted program, so the next one in this slot
  // cannot inherit them.
  infos[slot] = QxGxProgramInfo{};
}

// The record shares the slot number with the entry. The program must already be linked, because
// its uniform and attribute locations are queried here.
int CQxGxProgramCache::Add(uint32_t key, uint32_t name) {
  const int slot = CQxGxGLObjectCache::Add(key, name);
  QxGxFillProgramInfo(name, &infos[slot]);
  return slot;
}

void QxGxFillProgramInfo(GLuint program, QxGxProgramInfo* info) {
  if (!info) return;
  for (int u = 0; u < QX_GX_UNIFORM_COUNT; ++u) {
    info->shadows[u] = nullptr;
    info->uniforms[u] = glGetUniformLocation(program, kQxGxUniformNames[u]);
    const int floats = u == kSkinMatsUniform ? kSkinMatsFloats : kQxGxUniformFloats[u];
    // A uniform the linker dropped has location -1 and takes no pool space.
    if (info->uniforms[u] != -1 && floats) info->shadows[u] = takeShadow(floats);
  }
  info->attributeEnd = 0;
  for (int a = 0; a < QX_GX_ATTRIBUTE_COUNT; ++a) {
    info->attributes[a] = glGetAttribLocation(program, kQxGxAttributeNames[a]);
    // Ends as one past the highest attribute location in use: locations 0, 3 and -1 give 4. A
    // missing attribute gives 0 and never raises it.
    if (info->attributes[a] + 1 > info->attributeEnd) info->attributeEnd = info->attributes[a] + 1;
  }
}

// ---- set-up ----

void QxGxShaderSetup() {
  // Caches and pool are made only when missing, so a repeated call keeps the programs already
  // built while the environment, fog setting and hooks are refreshed. A current GL context is
  // needed for the renderer string.
  if (!g_programs.shaders) g_programs.shaders = new CQxGxShaderCache();
  if (!g_programs.programs) g_programs.programs = new CQxGxProgramCache();
  if (!g_programs.pool && QxGxStatePtr) {
    const int32_t bytes = QxGx().settings.shaderUniformShadowMem;
    // Zeroed as a freshly linked program's uniforms are, so a shadow never claims a value GL
    // was not given.
    if (bytes > 0) g_programs.pool = static_cast<uint8_t*>(qxcrt::calloc(1, static_cast<size_t>(bytes)));
    g_programs.poolSize = g_programs.pool ? static_cast<size_t>(bytes) : 0;
    g_programs.poolUsed = 0;
  }
  char user[1024] = {};
  if (zyrConfigGetString("GX", "UserShaderEnvironment", user) != 0) user[0] = 0;
  user[sizeof user - 1] = 0;
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (!renderer) renderer = "";
  const char* platform = "";
  // ANGLE names the underlying GPU in its renderer string, so an NVIDIA desktop card behind it
  // would otherwise be taken for a Tegra. Each define begins with a newline, so it starts its own
  // line whatever the user text ends with.
  if (std::strstr(renderer, "NVIDIA") && !std::strstr(renderer, "ANGLE"))
    platform = "\n#define QX_GX_PLATFORM_TEGRA2\n";
  else if (std::strstr(renderer, "Z430"))
    platform = "\n#define QX_GX_PLATFORM_SNAPDRAGON\n";
  else if (std::strstr(renderer, "SGX"))
    platform = "\n#define QX_GX_PLATFORM_SGX\n";
  else if (std::strstr(renderer, "Mali-400"))
    platform = "\n#define QX_GX_PLATFORM_MALI400\n";
  g_programs.environment[0] = 0;
  bool cut = false;
  // The user's text goes first, so the platform define is what suffers when space is short: 240
  // user characters leave 15 for it.
  appendBounded(g_programs.environment, kEnvironmentSize, user, &cut);
  appendBounded(g_programs.environment, kEnvironmentSize, platform, &cut);
  if (cut)
    qxcrt::printf("Gx: the shader environment (\"UserShaderEnvironment\" and the platform define) is cut to %d characters\n",
                  static_cast<int>(kEnvironmentSize - 1));
  int32_t fastFog = 0;
  g_programs.fastFog = zyrConfigGetInt("GX", "GL2FastFog", &fastFog) == 0 && fastFog != 0;
  QxGxShaderHooks& hooks = QxGxShaderHooksOf();
  hooks.environment = g_programs.environment;
  hooks.loadShaderBinary = QxGxLoadShaderBinary;
  hooks.makeProgramInfo = makeTechniqueInfo;
  hooks.freeProgramInfo = freeTechniqueInfo;
}

// Needs the GL context that owns the objects. The caches stay usable and refill on demand, but the
// shadow pool is not rewound.
void QxGxDeleteShaderObjects() {
  if (g_programs.programs) g_programs.programs->Clear();
  if (g_programs.shaders) g_programs.shaders->Clear();
}

// Every shadow pointer handed out, including those in technique records, is invalid after this.
// QxGxShaderSetup must run again before default programs can be had.
void QxGxShaderProgramsReset() {
  delete g_programs.shaders;
  delete g_programs.programs;
  qxcrt::free(g_programs.pool);
  g_programs = ProgramModule{};
}

const char* QxGxShaderEnvironment() { return g_programs.environment; }
CQxGxShaderCache* QxGxShaders() { return g_programs.shaders; }
CQxGxProgramCache* QxGxPrograms() { return g_programs.programs; }

// ---- default programs ----

GLuint QxGxMakeDefaultShader(const QxGxShaderKeyInput& draw, GLenum shaderType) {
  const uint32_t key = QxGxMakeShaderKey(draw, shaderType);
  const GLuint shader = glCreateShader(shaderType);
  char preamble[kPreambleSize];
  QxGxWriteShaderDefines(key, preamble, sizeof preamble);
  // The source's second line is the placeholder the preamble stands in for.
  const char* source = shaderType == GL_FRAGMENT_SHADER ? kQxGxDefaultFragmentShader : kQxGxDefaultVertexShader;
  // Splits the source around its second line: "A\nB\nC" is compiled as "A\n", the preamble, then
  // "C". The first line therefore stays first, and must fit in 63 characters with its newline.
  const char* secondLine = std::strchr(source, '\n');
  const char* rest = secondLine ? std::strchr(secondLine + 1, '\n') : nullptr;
  char firstLine[64];
  const size_t firstLength = secondLine ? static_cast<size_t>(secondLine - source + 1) : 0;
  std::snprintf(firstLine, sizeof firstLine, "%.*s", static_cast<int>(firstLength), source);
  const char* sources[] = {firstLine, preamble, rest ? rest + 1 : "", nullptr};
  QxGxCompileShader("default", shader, sources);
  // The cache owns the shader from here on; without a cache the caller does.
  if (g_programs.shaders) g_programs.shaders->Add(key, shader);
  return shader;
}

bool QxGxGetDefaultProgram(const QxGxShaderKeyInput& draw, GLuint* program, QxGxProgramInfo** info) {
  CQxGxProgramCache* cache = g_programs.programs;
  if (!cache) return false;
  // The fragment key contains all the vertex key's bits, so it alone identifies the pair.
  const uint32_t key = QxGxMakeShaderKey(draw, GL_FRAGMENT_SHADER);
  int slot = cache->Find(key);
  if (slot < 0) {
    const GLuint fragment = QxGxMakeDefaultShader(draw, GL_FRAGMENT_SHADER);
    const GLuint vertex = QxGxMakeDefaultShader(draw, GL_VERTEX_SHADER);
    const GLuint linked = QxGxLinkProgram(0, vertex, fragment);
    // Nothing is cached when linking fails, so the next draw with this key compiles and links
    // again.
    if (!linked) return false;
    slot = cache->Add(key, linked);
  }
  if (program) *program = cache->entries[slot].name;
  // Points into the cache: it holds only until the slot is evicted or the cache cleared, so it
  // should not be kept across calls that may add programs.
  if (info) *info = &cache->infos[slot];
  return true;
}

// ---- stored binaries ----

uint32_t QxGxShaderSourceHash(const char* const* sources) {
  // Each piece's hash seeds the next, so the result depends on all pieces in order. The list must
  // end with a null pointer; a null or empty list gives 0.
  uint32_t hash = 0;
  for (int i = 0; sources && sources[i]; ++i) hash = QxStringHashSeeded(sources[i], hash);
  return hash;
}

void QxGxLoadShaderBinary(GLuint shader, const char* const* sources) {
  char path[64];
  // Eight hex digits with leading zeros: hash 0x12ab34 names shader_bin/0012ab34.bin.
  std::snprintf(path, sizeof path, "shader_bin/%08x.bin", QxGxShaderSourceHash(sources));
  // The serialiser may be in the middle of a group: its state comes back whole afterwards.
  const QxSerialState saved = QxSerial;
  QxSerialFileOpen(path, 1);
  bool loaded = false;
  if (QxSerial.handle) {
    uint32_t format = 0, length = 0;
    // The tests run in file order and each read moves the position, so they cannot be rearranged.
    // The length is checked before it is used as an allocation size.
    if (readBinaryHeader() && QxSerialU32(&format, 1) == 4 && QxSerialU32(&length, 1) == 4 && length > 0 &&
        length <= kMaxBinary) {
      uint8_t* bytes = static_cast<uint8_t*>(qxcrt::malloc(length));
      if (bytes && QxSerialU8(bytes, static_cast<int>(length)) == length) {
        glShaderBinary(1, &shader, format, bytes, static_cast<GLsizei>(length));
        // Means the file was read whole and handed to GL, not that GL accepted the binary.
        loaded = true;
      }
      qxcrt::free(bytes);
    }
    QxSerialClose();
  }
  // Comes after the close, which has to act on this file's handle and not on the saved group's.
  QxSerial = saved;
  if (!loaded) QxCrtErrorShow("Could not load shader binary %s", path);
}
