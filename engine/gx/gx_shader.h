// Shader techniques: a resource pairing a vertex and a fragment shader source with named
// parameters (uniforms with a type, a count and default values). On GL ES 2 a technique builds its
// GL program when it is read; before a draw the back end makes the program current and uploads
// the parameters that changed. Techniques come from resource groups (Serialise) and from text
// resources (attributes "shader", "param" and "instanceParam"); both are outside data, so names,
// type words, counts and lengths are checked against what the record holds.
//
// A bad type, count or stage is dropped with a log line, and a damaged stored record is refused
// alone.
//
// Also here: compiling a shader and linking a program with the attribute names bound in table
// order, which the default shaders of the back end share.
#pragma once
#include <cstdint>

#include "util/array.h"
#include "util/geometry.h"
#include "util/managed.h"
#include "zyr/zyr_gl.h"

// Type codes of parameters: the index in the type-name list.
constexpr uint32_t QX_SHADER_FLOAT = 4;
constexpr uint32_t QX_SHADER_VEC4 = 7;
constexpr uint32_t QX_SHADER_INT = 8;
constexpr uint32_t QX_SHADER_MAT = 12;
constexpr uint32_t QX_SHADER_MAT4 = 15;
constexpr uint32_t QX_SHADER_FAMILY_FLOAT = 4;
constexpr uint32_t QX_SHADER_FAMILY_INT = 8;
constexpr uint32_t QX_SHADER_FAMILY_MATRIX = 12;

// paramFlags.
constexpr uint32_t QX_PARAM_CHANGED = 0x1;
constexpr uint32_t QX_PARAM_POSITIONS = 0x2;   // moved into the draw's model space
constexpr uint32_t QX_PARAM_DIRECTIONS = 0x4;  // rotated into the draw's model space
constexpr uint32_t QX_PARAM_INSTANCE = 0x8;    // set per draw, kept in the data cache
// Positions and directions are transformed in a fixed buffer of this many 3-float elements.
constexpr int32_t QX_PARAM_MAX_TRANSFORMED = 20;

// The attribute names a program's inputs are bound to, in binding order.
constexpr int QX_GX_ATTRIBUTE_COUNT = 9;
extern const char* const kQxGxAttributeNames[QX_GX_ATTRIBUTE_COUNT];

struct QxGxUniform {
  GLint location;
};

struct QxGxProgram {
  GLuint vertexShader;
  GLuint fragmentShader;
  GLuint program;
};

class CQxGxShaderParam {
 public:
  char* name;
  uint32_t type;
  int32_t count;
  void* values;  // count x components floats, or 32-bit integers for the integer types
  QxGxUniform* uniform;
  uint32_t paramFlags;

  int Components() const;
  uint32_t Family() const { return type & 0x3fffc; }
  // Copies one element; an instance parameter takes fresh storage from the data cache and only
  // has element 0. False (with a log line) for an element outside the parameter.
  bool Set(int32_t element, const void* data);
};

// One instance parameter's value recorded with a draw (from the data cache).
struct QxGxShaderInstance {
  QxGxShaderInstance* next;
  CQxGxShaderParam* param;
  void* values;
};

// What the upload of a draw's parameters needs of the draw.
struct QxGxShaderDraw {
  int32_t positionKind;
  const CQxMat* model;  // the batch's model matrix (model-space positions)
  const CQxMat* world;  // the batch's world matrix (world-space positions)
  const QxGxShaderInstance* instances;
};

class CQxGxShaderTechnique : public CQxResource {
 public:
  char* sources[2] = {};  // vertex, fragment
  int32_t sourceLengths[2] = {};
  CQxArray<CQxGxShaderParam> params;
  QxGxProgram* program = nullptr;
  void* programInfo = nullptr;
  uint8_t enabled = 1;

  CQxGxShaderTechnique() = default;
  CQxGxShaderTechnique(const CQxGxShaderTechnique&) = delete;
  CQxGxShaderTechnique& operator=(const CQxGxShaderTechnique&) = delete;
  ~CQxGxShaderTechnique() override;

  void ParseBegin(CQxTextParser*) override {}
  void ParseEnd(CQxTextParser* parser) override;
  bool ParseAttribute(CQxTextParser* parser, const char* name) override;
  void Serialise() override;
  void Resolve() override {}
  const char* GetClassName() const override { return "CQxGxShaderTechnique"; }

  CQxGxShaderParam* GetParam(const char* name);
  // Builds the GL program from the sources (GL ES 2 only); the parameters find their uniforms.
  void BuildProgram();
  // Gives up the GL program (the context shadow builds it again after a lost context).
  void DestroyProgram() { destroyProgram(); }
  // The draw's instance values, recorded at submission; null when there are none.
  QxGxShaderInstance* RecordInstances();
  // Makes the program current and uploads the parameters; true when something was uploaded that
  // the back end must treat as changed.
  bool Prepare(const QxGxShaderDraw& draw, GLuint* programName, void** info);

 private:
  void uploadParam(CQxGxShaderParam& param, const QxGxShaderDraw& draw);
  void destroyProgram();
};

// The back end's share of a technique's program (its per-program record and the shader
// environment text); null entries do nothing.
struct QxGxShaderHooks {
  void* (*makeProgramInfo)(GLuint program);
  void (*freeProgramInfo)(void* info);
  // Loads a stored binary for a shader when the driver cannot compile.
  void (*loadShaderBinary)(GLuint shader, const char* const* sources);
  const char* environment;  // put before every source; null = none
};
QxGxShaderHooks& QxGxShaderHooksOf();

// Compiles a shader from a null-terminated list of sources (the environment text first); false
// after a compile failure, which is reported with its log.
bool QxGxCompileShader(const char* name, GLuint shader, const char* const* sources);
// Links twice, binding the attributes found in the first link to locations 0, 1, ... in table
// order; a failed link is reported with its log. The program (made when 0 is given) is returned
// whatever the link status.
GLuint QxGxLinkProgram(GLuint program, GLuint vertexShader, GLuint fragmentShader);
QxGxProgram* QxGxProgramCreate(const char* vertexSource, const char* fragmentSource, const char* name);
void QxGxProgramDestroy(QxGxProgram* program);
// A uniform of a program: null for an empty name; location -1 when the program lacks it.
QxGxUniform* QxGxProgramGetUniform(const QxGxProgram* program, const char* name);
// Sends values by type code (matrix code 12 has no setter and sends nothing).
void QxGxUniformSet(const QxGxUniform* uniform, uint32_t type, int32_t count, const void* values);

// The class joins the factory when the graphics module starts.
void QxGxRegisterShaderTechnique();
void QxGxUnregisterShaderTechnique();
