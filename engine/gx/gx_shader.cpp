// Shader techniques and parameters: text attributes, the stored record, the program build and the
// per-draw upload; compiling and linking.
#include "gx/gx_shader.h"

#include <cmath>
#include <cstring>

#include "gx/gx.h"
#include "gx/gx_stream.h"
#include "qxcrt/zyr_api.h"
#include "resources/resmanager.h"
#include "util/factory.h"
#include "util/hash.h"
#include "util/serial.h"
#include "util/textparser.h"

// Loads shader techniques from text or from a stored record, builds their GL programs and sends
// their parameters for each draw. Both forms fill the two sources and the parameter list; reading
// a record then ends in BuildProgram, which compiles, links, looks up the uniforms and marks the
// parameters changed. For drawing, Set stores values, RecordInstances captures the per-draw ones
// in a list, and Prepare puts that list back and uploads what is marked. The hooks in g_shader
// supply the environment text, the binary loader and the program records, so they have to be in
// place before a program is built.
const char* const kQxGxAttributeNames[QX_GX_ATTRIBUTE_COUNT] = {
    "inVert", "inUV0", "inUV1", "inCol", "inNorm", "inTangent", "inBiTangent", "inSkinWeights", "inSkinIndices"};

namespace {

// The type names by code; codes below 4 name no parameter type.
const char* const kTypeNames[] = {"-", "-", "-", "-", "float", "vec2", "vec3", "vec4", "int", "ivec2",
                                  "ivec3", "ivec4", "mat", "mat2", "mat3", "mat4", nullptr};
// Leaves out the null that ends the name list.
constexpr uint32_t kTypeCount = 16;

// Token sizes of the text form.
constexpr size_t kNameToken = 161;
constexpr size_t kStageToken = 33;
// Room for the block, its two delimiters and the terminator, which leaves at most 9998 characters
// of source.
constexpr size_t kSourceBlock = 10001;
// Limits of what a stored record may claim before anything is allocated for it.
constexpr int32_t kMaxSourceLength = 1 << 20;
constexpr uint32_t kMaxParams = 1024;
constexpr int32_t kMaxNameLength = 4096;
// Counts single components, not elements: 4096 elements of mat4 just reach it. The text form is
// held to it as well.
constexpr int64_t kMaxValues = 1 << 16;
// Reports of a compile failure cut each source to this many characters.
constexpr int kReportedSource = 1023;

struct ShaderModule {
  QxGxShaderHooks hooks;
  bool registered;  // the factory entry is the module's own
};
ShaderModule g_shader{};

// The low two bits hold the dimension less one. Code 7 (vec4) gives 3 + 1 = 4, and code 14 (mat3)
// gives 3 * 3 = 9.
int componentsOf(uint32_t type) {
  const int n = static_cast<int>(type & 3) + 1;
  return (type & 0x3fffc) == QX_SHADER_FAMILY_MATRIX ? n * n : n;
}

// The family mask drops the bits from 18 up, so the range check is what refuses a code such as
// 0x40004, which would otherwise pass for a float.
bool validType(uint32_t type) {
  const uint32_t family = type & 0x3fffc;
  return type < kTypeCount &&
         (family == QX_SHADER_FAMILY_FLOAT || family == QX_SHADER_FAMILY_INT || family == QX_SHADER_FAMILY_MATRIX);
}

// The length excludes the terminator, which is added here. The caller owns the copy and frees it
// with qxcrt::free; null means no memory.
char* copyText(const char* text, size_t length) {
  char* out = static_cast<char*>(qxcrt::malloc(length + 1));
  if (!out) return nullptr;
  std::memcpy(out, text, length);
  out[length] = 0;
  return out;
}

// The values of an instance parameter lie in the data cache and are not freed here. Resetting the
// record afterwards leaves no stale pointers, so a second call does no harm.
void freeParam(CQxGxShaderParam& p) {
  qxcrt::free(p.name);
  if (!(p.paramFlags & QX_PARAM_INSTANCE)) qxcrt::free(p.values);
  qxcrt::free(p.uniform);
  p = CQxGxShaderParam{};
}

void logLine(const char* format, uint32_t hash, const char* what, int64_t value) {
  qxcrt::printf(format, hash, what, static_cast<long long>(value));
}

// Marks the resource and reports why, but releases nothing: what was already read stays with the
// technique until its destructor or the next read. It returns void so that Serialise can leave
// with "return refuse(...)".
void refuse(CQxGxShaderTechnique* t, const char* reason, int64_t value) {
  t->m_resFlags |= CQxResource::kRefused;
  logLine("Gx: shader technique %08x refused: %s (%lld)\n", t->m_nameHash, reason, value);
}

// Reads count values of the parameter's family from the text: separate tokens, or one bracketed
// list. Values the text lacks stay zero.
void readValues(CQxTextParser* parser, CQxGxShaderParam& p, int32_t values) {
  char peek[kNameToken];
  // Peeking leaves the token in place, so the array readers still see the opening bracket.
  parser->PeekString(peek, sizeof peek);
  const bool integers = p.Family() == QX_SHADER_FAMILY_INT;
  if (peek[0] == '{' || peek[0] == '[') {
    if (integers)
      parser->ReadIntArray(p.values, 4, values);
    else
      parser->ReadFloatArray(static_cast<float*>(p.values), values);
    return;
  }
  for (int32_t i = 0; i < values; ++i) {
    if (integers) {
      int v = 0;
      parser->ReadInt(&v);
      static_cast<int32_t*>(p.values)[i] = v;
    } else {
      float v = 0;
      parser->ReadFloat(&v);
      static_cast<float*>(p.values)[i] = v;
    }
  }
}

// A rotation row dotted with a vector.
float rowDot(const CQxMat& m, int row, const float* v) {
  return m.m[row * 3] * v[0] + m.m[row * 3 + 1] * v[1] + m.m[row * 3 + 2] * v[2];
}
// The scale a matrix applies along that row; a pure rotation gives 1.
float rowLength(const CQxMat& m, int row) { return std::sqrt(rowDot(m, row, &m.m[row * 3])); }

// Expects the list as QxGxCompileShader built it, with the environment first and the caller's
// first source second. The second entry is read only when the first is not null, because a null
// ends the list.
void reportCompileFailure(const char* name, GLuint shader, const char* const* sources) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  if (length < 0) length = 0;
  // The extra zeroed byte keeps the log terminated even when GL writes nothing into it.
  char* log = static_cast<char*>(qxcrt::calloc(static_cast<size_t>(length) + 1, 1));
  if (log && length > 0) glGetShaderInfoLog(shader, length + 1, nullptr, log);
  const char* first = sources[0] ? sources[0] : "";
  const char* second = sources[0] && sources[1] ? sources[1] : "";
  QxCrtErrorShow("Failed to compile shader '%s': %.*s\n%.*s\n\n%s", name ? name : "", kReportedSource, first,
                 kReportedSource, second, log ? log : "");
  qxcrt::free(log);
  // Stops in an attached debugger at the failure; without one the program carries on.
  if (zyrDebugIsDebuggerPresent()) asm volatile("int3");
}

// Only reports: a program that failed to link is still handed back by QxGxLinkProgram.
void checkLink(GLuint program) {
  GLint status = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status) return;
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  if (length < 0) length = 0;
  char* log = static_cast<char*>(qxcrt::calloc(static_cast<size_t>(length) + 1, 1));
  if (log && length > 0) glGetProgramInfoLog(program, length + 1, nullptr, log);
  QxCrtErrorShow("Failed to link program. Log:\n%s", log ? log : "");
  qxcrt::free(log);
}

CQxManaged* createTechnique() { return new CQxGxShaderTechnique(); }

}  // namespace

QxGxShaderHooks& QxGxShaderHooksOf() { return g_shader.hooks; }

void QxGxRegisterShaderTechnique() {
  const uint32_t hash = QxStringHash("CQxGxShaderTechnique");
  // An entry that already exists is left alone and not recorded as the module's own, so
  // QxGxUnregisterShaderTechnique will not remove it.
  if (QxFactoryGetSize(hash) != 0) return;
  g_shader.registered =
      QxFactoryRegister("CQxGxShaderTechnique", createTechnique, static_cast<uint32_t>(sizeof(CQxGxShaderTechnique))) >= 0;
}

void QxGxUnregisterShaderTechnique() {
  if (g_shader.registered) QxFactoryRemove(QxStringHash("CQxGxShaderTechnique"));
  // Forgets the hooks too; they have to be set again before the next program is built.
  g_shader = ShaderModule{};
}

// ---- compile and link ----

bool QxGxCompileShader(const char* name, GLuint shader, const char* const* sources) {
  constexpr int kMaxSources = 32;
  // One slot for the environment, up to 32 sources and the closing null. Sources after the 32nd
  // are left out.
  const char* list[kMaxSources + 2];
  int n = 0;
  list[n++] = g_shader.hooks.environment ? g_shader.hooks.environment : "";
  for (int i = 0; sources && sources[i] && n < kMaxSources + 1; ++i) list[n++] = sources[i];
  list[n] = nullptr;
  char* joined = nullptr;
  if (zyrDeviceGetInt(0) == 25) {
    // This system's compiler takes one string only.
    size_t total = 0;
    for (int i = 0; i < n; ++i) total += std::strlen(list[i]);
    joined = static_cast<char*>(qxcrt::malloc(total + 1));
    // Without memory for the joined text the separate strings stay in the list and are used as
    // they are.
    if (joined) {
      size_t at = 0;
      for (int i = 0; i < n; ++i) {
        const size_t length = std::strlen(list[i]);
        std::memcpy(joined + at, list[i], length);
        at += length;
      }
      joined[at] = 0;
      // The list itself is rewritten so that the compile, the failure report and the binary loader
      // all see the same text.
      list[0] = joined;
      list[1] = nullptr;
      n = 1;
    }
  }
  bool ok = true;
  // Before the module's state exists there are no capabilities to ask, so a compiler is assumed.
  const bool compiles = !QxGxStatePtr || (QxGx().caps & QX_GX_CAP_COMPILE_SHADERS);
  if (compiles) {
    glShaderSource(shader, n, list, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (!status) {
      reportCompileFailure(name, shader, list);
      ok = false;
    }
  } else if (g_shader.hooks.loadShaderBinary) {
    g_shader.hooks.loadShaderBinary(shader, list);
  }
  // Freed this late because list[0] may point into it up to here.
  qxcrt::free(joined);
  return ok;
}

// Links twice: attribute locations can be asked for only after a link, and new bindings take
// effect only at the next one. Passing 0 for the program creates one.
GLuint QxGxLinkProgram(GLuint program, GLuint vertexShader, GLuint fragmentShader) {
  if (!program) program = glCreateProgram();
  glAttachShader(program, vertexShader);
  glAttachShader(program, fragmentShader);
  glLinkProgram(program);
  checkLink(program);
  // The attributes a program uses take locations 0..n-1 in table order, so that the back end's
  // attribute arrays line up whatever the driver chose.
  GLuint next = 0;
  // Attributes the program does not use take no number: one that uses inVert, inUV0 and inNorm
  // gets 0, 1 and 2. The queries keep answering from the first link while the bindings wait for
  // the second.
  for (const char* attribute : kQxGxAttributeNames)
    if (glGetAttribLocation(program, attribute) != -1) glBindAttribLocation(program, next++, attribute);
  glLinkProgram(program);
  checkLink(program);
  return program;
}

// Null is returned only when the record cannot be allocated; a failed compile or link is reported
// and the record still comes back. Release it with QxGxProgramDestroy. A missing source is
// compiled as empty text.
QxGxProgram* QxGxProgramCreate(const char* vertexSource, const char* fragmentSource, const char* name) {
  QxGxProgram* p = static_cast<QxGxProgram*>(qxcrt::calloc(1, sizeof(QxGxProgram)));
  if (!p) return nullptr;
  p->vertexShader = glCreateShader(GL_VERTEX_SHADER);
  const char* vertex[] = {vertexSource ? vertexSource : "", nullptr};
  QxGxCompileShader(name, p->vertexShader, vertex);
  p->fragmentShader = glCreateShader(GL_FRAGMENT_SHADER);
  const char* fragment[] = {fragmentSource ? fragmentSource : "", nullptr};
  QxGxCompileShader(name, p->fragmentShader, fragment);
  p->program = QxGxLinkProgram(0, p->vertexShader, p->fragmentShader);
  return p;
}

void QxGxProgramDestroy(QxGxProgram* p) {
  if (!p) return;
  if (p->program) {
    // GL keeps a deleted shader alive while it is attached, so the shaders are detached first.
    glDetachShader(p->program, p->vertexShader);
    glDetachShader(p->program, p->fragmentShader);
    glDeleteProgram(p->program);
  }
  if (p->vertexShader) glDeleteShader(p->vertexShader);
  if (p->fragmentShader) glDeleteShader(p->fragmentShader);
  qxcrt::free(p);
}

// Returns an allocated handle that the caller frees. A name the program lacks still gets a handle,
// with location -1, which QxGxUniformSet skips. The location belongs to this program, so a rebuild
// needs a new handle.
QxGxUniform* QxGxProgramGetUniform(const QxGxProgram* p, const char* name) {
  if (!p || !name || !name[0]) return nullptr;
  QxGxUniform* u = static_cast<QxGxUniform*>(qxcrt::malloc(sizeof(QxGxUniform)));
  if (u) u->location = glGetUniformLocation(p->program, name);
  return u;
}

// Writes to whichever program is current, so glUseProgram has to come first. The type is an index
// into kTypeNames and the count is in elements: type 14 with a count of 2 reads 18 floats.
void QxGxUniformSet(const QxGxUniform* u, uint32_t type, int32_t count, const void* values) {
  if (!u || u->location < 0 || !values || count <= 0) return;
  const GLint at = u->location;
  const float* f = static_cast<const float*>(values);
  const GLint* i = static_cast<const GLint*>(values);
  switch (type) {
    case 4: glUniform1fv(at, count, f); break;
    case 5: glUniform2fv(at, count, f); break;
    case 6: glUniform3fv(at, count, f); break;
    case 7: glUniform4fv(at, count, f); break;
    case 8: glUniform1iv(at, count, i); break;
    case 9: glUniform2iv(at, count, i); break;
    case 10: glUniform3iv(at, count, i); break;
    case 11: glUniform4iv(at, count, i); break;
    case 13: glUniformMatrix2fv(at, count, GL_FALSE, f); break;
    case 14: glUniformMatrix3fv(at, count, GL_FALSE, f); break;
    case 15: glUniformMatrix4fv(at, count, GL_FALSE, f); break;
    default: break;  // "mat" has no setter
  }
}

// ---- parameters ----

int CQxGxShaderParam::Components() const { return componentsOf(type); }

// Stores one element and marks the parameter for upload. An ordinary parameter is written in
// place; an instance parameter gets a new cache block at each call, so values already captured by
// RecordInstances are not overwritten.
bool CQxGxShaderParam::Set(int32_t element, const void* data) {
  const size_t bytes = static_cast<size_t>(Components()) * 4;
  if (!data) return false;
  if (paramFlags & QX_PARAM_INSTANCE) {
    // An instance value is one element a draw; a later element would be written past it.
    if (element != 0) {
      qxcrt::printf("Gx: instance parameter %s has only element 0 (asked for %d)\n", name ? name : "", element);
      return false;
    }
    void* storage = QxGxStatePtr ? QxGxDataCacheAlloc(bytes) : nullptr;
    if (!storage) return false;
    values = storage;
  } else if (element < 0 || element >= count || !values) {
    qxcrt::printf("Gx: parameter %s has no element %d\n", name ? name : "", element);
    return false;
  }
  // For a vec3 an element takes 12 bytes, so element 2 starts at byte 24.
  std::memcpy(static_cast<uint8_t*>(values) + static_cast<size_t>(element) * bytes, data, bytes);
  // Dropping the position and direction flags means that a value set here is sent as it is,
  // without the model transform.
  paramFlags = (paramFlags & ~(QX_PARAM_POSITIONS | QX_PARAM_DIRECTIONS)) | QX_PARAM_CHANGED;
  return true;
}

// ---- the technique ----

CQxGxShaderTechnique::~CQxGxShaderTechnique() {
  qxcrt::free(sources[0]);
  qxcrt::free(sources[1]);
  destroyProgram();
  if (QxGxShadow().removeTechnique) QxGxShadow().removeTechnique(this);
  for (int32_t i = 0; i < params.Length(); ++i) freeParam(params[i]);
}

// Both pointers are cleared, so it can run on a technique without a program and again before every
// rebuild.
void CQxGxShaderTechnique::destroyProgram() {
  if (programInfo && g_shader.hooks.freeProgramInfo) g_shader.hooks.freeProgramInfo(programInfo);
  programInfo = nullptr;
  QxGxProgramDestroy(program);
  program = nullptr;
}

// Compares names exactly, case included. The result points into the parameter list, so it must not
// be kept across a reload, which empties that list.
CQxGxShaderParam* CQxGxShaderTechnique::GetParam(const char* name) {
  if (!name) return nullptr;
  for (int32_t i = 0; i < params.Length(); ++i)
    if (params[i].name && std::strcmp(params[i].name, name) == 0) return &params[i];
  return nullptr;
}

void CQxGxShaderTechnique::ParseEnd(CQxTextParser*) {
  if (QxResManager()) QxResManager()->AddRes("CQxGxShaderTechnique", this);
}

// Returns true once an attribute is recognised, even if its content is then dropped; names it does
// not know go to the base class. A parameter reads as name, type, count, and then its values or
// "no_default".
bool CQxGxShaderTechnique::ParseAttribute(CQxTextParser* parser, const char* attribute) {
  if (!parser || !attribute) return false;
  const bool instance = std::strcmp(attribute, "instanceParam") == 0;
  if (std::strcmp(attribute, "param") == 0 || instance) {
    CQxGxShaderParam p{};
    char name[kNameToken], typeName[kNameToken];
    parser->ReadString(name, sizeof name);
    parser->ReadString(typeName, sizeof typeName);
    int index = -1;
    // The "-" fillers are found in the list like any other name, so validType has to turn them
    // away.
    if (!QxStringFindInList(typeName, kTypeNames, &index) || !validType(static_cast<uint32_t>(index))) {
      qxcrt::printf("Gx: shader parameter %s has an unknown type '%s' and is dropped\n", name, typeName);
      return true;
    }
    p.type = static_cast<uint32_t>(index);
    int count = 0;
    parser->ReadInt(&count);
    // Multiplied in 64 bits so that a huge count cannot wrap past the limit: 200000000 elements of
    // mat4 make 3200000000 values, more than an int holds.
    const int64_t values = static_cast<int64_t>(count) * p.Components();
    if (count <= 0 || values > kMaxValues) {
      qxcrt::printf("Gx: shader parameter %s has a count of %d and is dropped\n", name, count);
      return true;
    }
    p.count = count;
    p.values = qxcrt::calloc(static_cast<size_t>(values), 4);
    p.name = copyText(name, std::strlen(name));
    if (!p.values || !p.name) {
      freeParam(p);
      return true;
    }
    char peek[kNameToken];
    parser->PeekString(peek, sizeof peek);
    if (std::strcmp(peek, "no_default") == 0)
      parser->ReadString(peek, sizeof peek);
    else
      readValues(parser, p, static_cast<int32_t>(values));
    // An instance parameter's default is still read above, so that its tokens are used up, and is
    // thrown away here.
    if (instance) {
      // No value until a draw sets one.
      qxcrt::free(p.values);
      p.values = nullptr;
      p.paramFlags |= QX_PARAM_INSTANCE;
    }
    // Until the append succeeds the local record owns its memory, so a failure has to free it.
    if (params.Append(p) < 0) freeParam(p);
    return true;
  }
  if (std::strcmp(attribute, "shader") == 0) {
    char stage[kStageToken];
    parser->ReadString(stage, sizeof stage);
    char* block = static_cast<char*>(qxcrt::malloc(kSourceBlock));
    if (!block) return true;
    parser->ReadBlock(block, kSourceBlock);
    const int which = std::strcmp(stage, "vertex") == 0 ? 0 : std::strcmp(stage, "fragment") == 0 ? 1 : -1;
    if (which < 0) {
      qxcrt::printf("Gx: shader stage '%s' is neither vertex nor fragment; its source is ignored\n", stage);
    } else {
      // The block's delimiters are not part of the source.
      const size_t length = std::strlen(block);
      // A second block for the same stage replaces the first.
      qxcrt::free(sources[which]);
      // A block of 5 characters yields 3 of source. One shorter than its two delimiters leaves the
      // stage without a source, and BuildProgram then makes no program.
      sources[which] = length >= 2 ? copyText(block + 1, length - 2) : nullptr;
      sourceLengths[which] = sources[which] ? static_cast<int32_t>(length - 2) : 0;
    }
    qxcrt::free(block);
    return true;
  }
  return CQxResource::ParseAttribute(parser, attribute);
}

// One routine reads and writes, as QxSerial.reading says, so the order of the calls is the
// record's layout: the base class, two sources, the parameter count, then each parameter's name,
// type, count, flags and values. When reading, sizes are checked before memory is taken for them,
// and the first bad one ends the load before BuildProgram.
void CQxGxShaderTechnique::Serialise() {
  CQxResource::Serialise();
  const bool reading = QxSerial.reading;
  for (int stage = 0; stage < 2; ++stage) {
    int32_t length = sources[stage] ? sourceLengths[stage] : 0;
    if (QxSerialS32(&length, 1) != 4 && reading) return refuse(this, "short record", 0);
    if (length == 0) continue;
    if (reading) {
      if (length < 0 || length > kMaxSourceLength) return refuse(this, "source length", length);
      qxcrt::free(sources[stage]);
      sources[stage] = static_cast<char*>(qxcrt::malloc(static_cast<size_t>(length) + 1));
      if (!sources[stage]) return refuse(this, "no memory for a source", length);
      sourceLengths[stage] = length;
    }
    // The terminator is stored with the text but not counted in the length: a source of 100
    // characters moves 101 bytes.
    const uint32_t moved = QxSerialU8(reinterpret_cast<uint8_t*>(sources[stage]), length + 1);
    if (reading) {
      // Ends the text whatever the record held in its last byte.
      sources[stage][length] = 0;
      if (moved != static_cast<uint32_t>(length) + 1) return refuse(this, "short source", length);
    }
  }
  uint32_t count = static_cast<uint32_t>(params.Length());
  if (QxSerialU32(&count, 1) != 4 && reading) return refuse(this, "short record", 0);
  if (reading) {
    if (count > kMaxParams) return refuse(this, "parameter count", count);
    for (int32_t i = 0; i < params.Length(); ++i) freeParam(params[i]);
    // The entries were just freed; with the length at zero, a later refusal cannot leave them in
    // view of the destructor.
    params.m_length = 0;
    if (!params.SetCapacity(static_cast<int32_t>(count))) return refuse(this, "no memory for parameters", count);
  }
  for (uint32_t i = 0; i < count; ++i) {
    CQxGxShaderParam local{};
    // Writing works on the stored parameter itself. Reading fills a local one that joins the list
    // only when it is whole, so each early exit has just that one to free.
    CQxGxShaderParam& p = reading ? local : params[static_cast<int32_t>(i)];
    // Unlike a source's length this one counts the terminator, so "abc" is stored as 4 and 0 means
    // no name.
    int32_t nameLength = p.name ? static_cast<int32_t>(std::strlen(p.name)) + 1 : 0;
    bool whole = QxSerialS32(&nameLength, 1) == 4;
    if (reading && (nameLength < 0 || nameLength > kMaxNameLength)) return refuse(this, "name length", nameLength);
    if (nameLength > 0) {
      if (reading) p.name = static_cast<char*>(qxcrt::calloc(static_cast<size_t>(nameLength), 1));
      if (!p.name) return refuse(this, "no memory for a name", nameLength);
      whole &= QxSerialU8(reinterpret_cast<uint8_t*>(p.name), nameLength) == static_cast<uint32_t>(nameLength);
      if (reading) p.name[nameLength - 1] = 0;
    }
    whole &= QxSerialU32(&p.type, 1) == 4;
    whole &= QxSerialS32(&p.count, 1) == 4;
    whole &= QxSerialU32(&p.paramFlags, 1) == 4;
    if (reading) {
      const int64_t values = static_cast<int64_t>(p.count) * componentsOf(p.type);
      if (!whole || !validType(p.type) || p.count < 0 || values > kMaxValues) {
        freeParam(p);
        return refuse(this, whole ? "parameter type or count" : "short record", i);
      }
      // A stored mark has no meaning here, because BuildProgram marks the parameters itself.
      p.paramFlags &= ~QX_PARAM_CHANGED;
      if (!(p.paramFlags & QX_PARAM_INSTANCE)) {
        // The spare value keeps a count of zero from asking for an empty block, so a null result
        // can only mean no memory.
        p.values = qxcrt::calloc(static_cast<size_t>(values) + 1, 4);
        if (!p.values) {
          freeParam(p);
          return refuse(this, "no memory for values", values);
        }
      }
    }
    // Instance parameters have no values in the record, as theirs exist only for a draw.
    if (!(p.paramFlags & QX_PARAM_INSTANCE) && p.count > 0) {
      const int values = p.count * p.Components();
      const uint32_t bytes = p.Family() == QX_SHADER_FAMILY_INT
                                 ? QxSerialU32(static_cast<uint32_t*>(p.values), values)
                                 : QxSerialFloat(static_cast<float*>(p.values), values);
      whole &= bytes == static_cast<uint32_t>(values) * 4;
    }
    if (!reading) continue;
    // This check comes after the values, so a record cut off inside them is refused as well.
    if (!whole || QxSerial.limitReached) {
      freeParam(p);
      return refuse(this, "short record", i);
    }
    // Positions and directions are transformed in a buffer of a fixed size: more elements would
    // be written past it.
    if ((p.paramFlags & (QX_PARAM_POSITIONS | QX_PARAM_DIRECTIONS)) && p.count > QX_PARAM_MAX_TRANSFORMED) {
      qxcrt::printf("Gx: shader parameter %s holds %d positions or directions (at most %d); it is dropped\n",
                    p.name ? p.name : "", p.count, QX_PARAM_MAX_TRANSFORMED);
      freeParam(p);
      // Its values have already been read, so the next parameter starts at the right place in the
      // record.
      continue;
    }
    // The transform reads three floats an element: fewer components would be read past the block.
    if ((p.paramFlags & (QX_PARAM_POSITIONS | QX_PARAM_DIRECTIONS)) && p.Components() < 3) {
      qxcrt::printf(
          "Gx: shader parameter %s holds positions or directions of %d components (3 needed); it is dropped\n",
          p.name ? p.name : "", p.Components());
      freeParam(p);
      continue;
    }
    if (params.Append(p) < 0) freeParam(p);
  }
  if (reading) BuildProgram();
}

// Does nothing unless the module runs on GL ES 2 with hardware. The old program goes first, so a
// technique that lacks a source ends up with none.
void CQxGxShaderTechnique::BuildProgram() {
  if (!QxGxStatePtr || QxGx().glApi != 2 || !QxGx().hardware) return;
  destroyProgram();
  if (!sources[0] || !sources[1]) return;
  program = QxGxProgramCreate(sources[0], sources[1], "");
  if (!program) return;
  for (int32_t i = 0; i < params.Length(); ++i) {
    CQxGxShaderParam& p = params[i];
    qxcrt::free(p.uniform);
    // Handles from the previous program would carry its locations, so each one is looked up again.
    p.uniform = QxGxProgramGetUniform(program, p.name);
    // The uniforms of a newly linked program start at zero, so every parameter has to be sent
    // once.
    p.paramFlags |= QX_PARAM_CHANGED;
  }
  if (g_shader.hooks.makeProgramInfo) programInfo = g_shader.hooks.makeProgramInfo(program->program);
  if (QxGxShadow().addTechnique) QxGxShadow().addTechnique(this);
}

// Captures the instance values set so far as a list in parameter order, for Prepare to put back
// when the batch is drawn. Nodes and values both lie in the data cache, so nobody frees them
// singly; when the cache is full the list ends early.
QxGxShaderInstance* CQxGxShaderTechnique::RecordInstances() {
  QxGxShaderInstance* first = nullptr;
  QxGxShaderInstance** link = &first;
  for (int32_t i = 0; i < params.Length(); ++i) {
    CQxGxShaderParam& p = params[i];
    if (!(p.paramFlags & QX_PARAM_INSTANCE) || !p.values) continue;
    auto* node = static_cast<QxGxShaderInstance*>(QxGxDataCacheAlloc(sizeof(QxGxShaderInstance)));
    if (!node) break;
    *node = QxGxShaderInstance{nullptr, &p, p.values};
    *link = node;
    // The link moves to the new node's next field, which appends in order without a special case
    // for the first node.
    link = &node->next;
  }
  return first;
}

// Makes the program current and uploads the marked parameters. It returns true when the draw had
// instance values or a parameter is still marked, which means the uniforms sent hold for this draw
// alone.
bool CQxGxShaderTechnique::Prepare(const QxGxShaderDraw& draw, GLuint* programName, void** info) {
  const GLuint name = program ? program->program : 0;
  // Has to come before the uploads, since glUniform calls write to the program in use.
  if (name) glUseProgram(name);
  const bool hadInstances = draw.instances != nullptr;
  for (const QxGxShaderInstance* node = draw.instances; node; node = node->next) {
    // The parameter may have been given a newer value since the batch was recorded, so the
    // recorded pointer replaces it.
    node->param->values = node->values;
    node->param->paramFlags |= QX_PARAM_CHANGED;
  }
  bool stillChanged = false;
  for (int32_t i = 0; i < params.Length(); ++i) {
    uploadParam(params[i], draw);
    // Checked after the upload, which clears the mark of parameters sent without a transform.
    if (params[i].paramFlags & QX_PARAM_CHANGED) stillChanged = true;
  }
  if (programName) *programName = name;
  if (info) *info = programInfo;
  return hadInstances || stillChanged;
}

// Skips parameters that are unmarked or have no value. Positions and directions are converted into
// a local buffer, so the stored values stay as given and can be converted again with the next
// draw's matrices.
void CQxGxShaderTechnique::uploadParam(CQxGxShaderParam& p, const QxGxShaderDraw& draw) {
  if (!(p.paramFlags & QX_PARAM_CHANGED) || !p.values) return;
  const uint32_t transform = p.paramFlags & (QX_PARAM_POSITIONS | QX_PARAM_DIRECTIONS);
  // An instance value is one element, whatever count the parameter was declared with.
  const int32_t n = (p.paramFlags & QX_PARAM_INSTANCE) ? 1 : p.count;
  if (transform && n <= QX_PARAM_MAX_TRANSFORMED) {
    float out[QX_PARAM_MAX_TRANSFORMED * 3];
    const float* in = static_cast<const float*>(p.values);
    for (int32_t e = 0; e < n; ++e) {
      const float* v = in + 3 * e;
      float* q = out + 3 * e;
      q[0] = v[0];
      q[1] = v[1];
      q[2] = v[2];
      if ((transform & QX_PARAM_POSITIONS) && draw.positionKind == 1 && draw.model) {
        // Takes a position into the model's space: subtract the translation, then dot with each
        // row. With no rotation and a translation of 10 along x, x = 12 becomes 2.
        const CQxMat& m = *draw.model;
        const float d[3] = {v[0] - m.tx, v[1] - m.ty, v[2] - m.tz};
        for (int r = 0; r < 3; ++r) q[r] = rowDot(m, r, d);
        // A scaled model: positions move into its unscaled space.
        const float s = rowLength(m, 0);
        // The dot product has multiplied by the scale where it should be divided out, hence the
        // square. At scale 2 an offset of 4 gives 8, and 8 / 4 = 2. Scales within 0.001 of 1 are
        // left alone.
        if (std::fabs(s - 1.0f) > 0.001f && s != 0)
          for (int r = 0; r < 3; ++r) q[r] /= s * s;
      } else if ((transform & QX_PARAM_POSITIONS) && draw.positionKind == 0 && draw.world) {
        // Here a row length of 0.5 counts as unscaled. A length of 1 gives u = 2, and the position
        // is divided by 4; nothing is moved or rotated.
        const float u = 2.0f * rowLength(*draw.world, 0);
        if (std::fabs(u - 1.0f) > 0.001f && u != 0)
          for (int r = 0; r < 3; ++r) q[r] /= u * u;
      } else if (!(transform & QX_PARAM_POSITIONS) && draw.positionKind == 1 && draw.model) {
        // Directions are rotated without the translation and brought back to length 1, which also
        // removes the model's scale. A zero direction stays zero.
        for (int r = 0; r < 3; ++r) q[r] = rowDot(*draw.model, r, v);
        const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
        if (length > 0)
          for (int r = 0; r < 3; ++r) q[r] /= length;
      }
    }
    if (p.uniform && p.uniform->location >= 0) glUniform3fv(p.uniform->location, n, out);
  } else if (!transform) {
    QxGxUniformSet(p.uniform, p.type, n, p.values);
  }
  // Transformed parameters stay marked, because the next draw may come with another matrix.
  if (!transform) p.paramFlags &= ~QX_PARAM_CHANGED;
  // An instance value serves one draw; with the pointer cleared, later uploads skip the parameter
  // until it is given a value again.
  if (p.paramFlags & QX_PARAM_INSTANCE) p.values = nullptr;
}
