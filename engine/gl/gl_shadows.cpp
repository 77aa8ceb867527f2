// Texture and buffer shadows: recording at upload, read-back at the suspend, rebuild at the resume.
#include "gl/gl_shadows.h"

#include <cstring>

#include "gl/gl_egl.h"
#include "gl/gl_entry_points.h"
#include "gl/gl_layer.h"
#include "gl/gl_names.h"
#include "gl/gl_object_shadows.h"
#include "gl/gl_state.h"
#include "qxcrt/gl_driver.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

// The largest image the layer copies: a stray size must not ask for gigabytes.
constexpr uint64_t kMaxImageBytes = 256u << 20;

// The blit program and its uniform locations, held once for the layer. A program of 0 means none
// was made: QxGLBlitCreate then builds one, and QxGLBlit draws nothing on GL ES 2.
struct BlitProgram {
  GLuint program;  // a driver name: the layer's own program, outside the name tables
  GLint matrix, colour, sampler;
  bool cacheShaders;  // "CacheShaders" when it was made
};
BlitProgram g_blit;

// Reads the live option table, so the 0 that restoreTexture writes there for a while takes effect
// in boundShadow at once.
bool option(int index) { return QxGLLayer().options.values[index] != 0; }

// The scope object lives until the return, so it covers the allocation. The result may be null,
// which callers must test.
void* allocate(size_t bytes) {
  QxGLHeapScope scope;
  return QxCrtThreadMalloc(bytes);
}
void release(void* block) {
  if (!block) return;
  QxGLHeapScope scope;
  QxCrtThreadFree(block);
}

// Factor for the length of the level table: 12 entries for a 2-D texture, 6 * 12 = 72 for a cube
// map.
int32_t faces(const QxGLTextureShadow* t) { return t->cubeMap ? QX_GL_CUBE_FACES : 1; }

// Frees the stored images, then their table. The table's length comes from cubeMap, so this must
// run before that field changes. The pointer is nulled so that a second call does nothing.
void freeImages(QxGLTextureShadow* t) {
  if (!t->levels) return;
  for (int32_t i = 0; i < faces(t) * QX_GL_SHADOW_LEVELS; ++i) release(t->levels[i].data);
  release(t->levels);
  t->levels = nullptr;
}

// The level table for a target's kind, made at the first upload; a change between 2-D and cube
// map discards what was stored.
bool levelTableFor(QxGLTextureShadow* t, bool cube) {
  if (t->levels && (t->cubeMap != 0) == cube) return true;
  // Order matters: the old table is freed by its old kind, and only then is the new kind written.
  freeImages(t);
  t->cubeMap = cube;
  const size_t bytes = sizeof(QxGLImage) * static_cast<size_t>(faces(t) * QX_GL_SHADOW_LEVELS);
  t->levels = static_cast<QxGLImage*>(allocate(bytes));
  // Zeroed entries mean "level never stored": restoreTexture skips them and storeImage can release
  // their null data.
  if (t->levels) std::memset(t->levels, 0, bytes);
  // Without memory the shadow has no table, and the upload goes to the driver unrecorded.
  return t->levels != nullptr;
}

// The face of a target (0 for a 2-D texture); -1 for a target that names no image.
int32_t faceOf(GLenum target) {
  // The cube map faces are consecutive enums. The unsigned subtraction below turns a target under
  // the first face into a huge number, so one comparison rejects both sides: GL_TEXTURE_CUBE_MAP
  // (0x8513) minus 0x8515 wraps and gives -1.
  if (target == GL_TEXTURE_2D) return 0;
  const uint32_t face = target - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
  return face < static_cast<uint32_t>(QX_GL_CUBE_FACES) ? static_cast<int32_t>(face) : -1;
}

// The shadow of the texture bound for a target now, made when it has none; null without one.
QxGLTextureShadow* boundShadow(GLenum target) {
  // With the option off no shadow is found, so the entry points below only forward. restoreTexture
  // relies on this.
  if (!option(QX_GL_OPT_CACHE_TEXTURES) || !QxGLNamesActive(QX_GL_NAMES_TEXTURE)) return nullptr;
  // Name 0 is GL's default texture and gets no shadow.
  const uint32_t name = QxGLNamesBoundTexture(target);
  return name ? static_cast<QxGLTextureShadow*>(QxGLNamesShadowOf(QX_GL_NAMES_TEXTURE, name)) : nullptr;
}

// The slot of a face and level, face-major: face 2, level 3 is entry 2 * 12 + 3 = 27. Null when
// there is no table, the level is not kept, or a cube face is asked of a 2-D table, whose 12
// entries it would overrun.
QxGLImage* imageOf(QxGLTextureShadow* t, GLenum target, GLint level) {
  const int32_t face = faceOf(target);
  if (!t->levels || face < 0 || level < 0 || level >= QX_GL_SHADOW_LEVELS) return nullptr;
  if (face > 0 && !t->cubeMap) return nullptr;
  return &t->levels[face * QX_GL_SHADOW_LEVELS + level];
}

// The alignment from the state record, or 4, GL's initial value, without one. A value GL does not
// know also becomes 4, so strideOf never divides by zero.
int32_t unpackAlignment() {
  const int32_t a = QxGLStateRecord ? QxGLStateRecord->unpackAlignment : 4;
  return a == 1 || a == 2 || a == 4 || a == 8 ? a : 4;
}

// The caller's row stride for rows of a number of bytes under the unpack alignment.
size_t strideOf(size_t rowBytes, int32_t alignment) {
  // Rounds up to a multiple of the alignment: 15 bytes (five RGB pixels) at alignment 4 give 18 /
  // 4 * 4 = 16.
  return (rowBytes + static_cast<size_t>(alignment) - 1) / static_cast<size_t>(alignment) *
         static_cast<size_t>(alignment);
}

// A fresh packed copy of rows from the caller's layout (zeros without pixels).
void* copyRows(const void* pixels, size_t rowBytes, int32_t rows, size_t bytes) {
  // One byte at least, so that a null result means only that memory ran out.
  void* copy = allocate(bytes ? bytes : 1);
  if (!copy) return nullptr;
  // An upload without pixels just reserves storage. The zeros have the full size, so a later
  // glTexSubImage2D has an image to write into.
  if (!pixels) {
    std::memset(copy, 0, bytes);
    return copy;
  }
  // Three RGB pixels make 9-byte rows, which the caller pads to 12 at alignment 4: row 1 is read
  // at offset 12 and written at offset 9. The padding is not copied, so nothing is read past the
  // end of the last row's pixels.
  const size_t stride = strideOf(rowBytes, unpackAlignment());
  for (int32_t row = 0; row < rows; ++row)
    std::memcpy(static_cast<unsigned char*>(copy) + row * rowBytes,
                static_cast<const unsigned char*>(pixels) + row * stride, rowBytes);
  return copy;
}

// Takes ownership of data and frees what the slot held, so data must not be the slot's own block.
// Null data empties the slot and forces its size to 0, whatever size was passed; a failed copy can
// thus be handed in as it is.
void storeImage(QxGLImage* image, void* data, uint32_t size) {
  release(image->data);
  image->data = data;
  image->size = data ? size : 0;
}

// ---- shadow functions of the name tables ----

void* createTexture() {
  QxGLTextureShadow* t = static_cast<QxGLTextureShadow*>(QxCrtThreadMalloc(sizeof(QxGLTextureShadow)));
  if (!t) return nullptr;
  *t = QxGLTextureShadow{};
  // GL's own initial parameters for a new texture. restoreTexture sends all four, so a caller who
  // never set one must find the default again.
  t->magFilter = GL_LINEAR;
  t->minFilter = GL_NEAREST_MIPMAP_LINEAR;
  t->wrapS = t->wrapT = GL_REPEAT;
  return t;
}

void destroyTexture(void* shadow) {
  QxGLTextureShadow* t = static_cast<QxGLTextureShadow*>(shadow);
  // The images hang on the shadow, so they go before it.
  freeImages(t);
  QxCrtThreadFree(t);
}

// Decides at the suspend whether the pixels must be fetched from GL. Compressed textures and cube
// maps are left with what was uploaded, since the read-back draws and stores only uncompressed 2-D
// images.
void saveTexture(uint32_t, QxGLNameEntry& entry) {
  QxGLTextureShadow* t = static_cast<QxGLTextureShadow*>(entry.shadow);
  // Nothing was ever specified, or only what the caller uploaded is there: nothing to read.
  if (!t->levels || !t->format || t->compressed || t->cubeMap) return;
  // A stored level 0 without generated mipmaps is the caller's own upload. Level 0 is empty after
  // QxGL_glFramebufferTexture2D dropped it, and then the read-back runs.
  if (t->levels[0].data && !t->mipmapsGenerated) return;
  QxGLTextureReadBack(t, entry.driverName);
}

// Builds the texture anew in the fresh context: name, levels, parameters, mipmaps. The caller's
// name stays; only the driver name in the entry changes.
void restoreTexture(uint32_t, QxGLNameEntry& entry) {
  QxGLTextureShadow* t = static_cast<QxGLTextureShadow*>(entry.shadow);
  QxGLLayerState& layer = QxGLLayer();
  int32_t& cacheTextures = layer.options.values[QX_GL_OPT_CACHE_TEXTURES];
  // Recording is off while the texture is rebuilt. The glTexParameter and glGenerateMipmap calls
  // below pass through the layer, and would otherwise write into the shadow of whichever texture
  // the name tables hold as bound.
  cacheTextures = 0;
  GLuint name = 0;
  QxDrv_glGenTextures(1, &name);
  entry.driverName = name;
  // The stored rows are packed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  QxDrv_glBindTexture(t->cubeMap ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, name);
  const bool gles2 = layer.glVersion >= 0x200;
  // Must precede the uploads: with this parameter on, GL makes the mipmaps when level 0 is
  // specified. GL ES 1.0 does not have it and GL ES 2 dropped it, hence the two version tests.
  if (!gles2 && layer.glVersion > 0x100) glTexParameterx(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, t->generateMipmap);
  const GLenum target2D = t->cubeMap ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  // Without a level table the loop ends at once, and the texture comes back with a name and
  // parameters only.
  for (int32_t face = 0; t->levels && face < faces(t); ++face)
    for (int32_t level = 0; level < QX_GL_SHADOW_LEVELS; ++level) {
      const QxGLImage& image = t->levels[face * QX_GL_SHADOW_LEVELS + level];
      if (!image.data) continue;
      const GLenum target = t->cubeMap ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face) : GL_TEXTURE_2D;
      // Level sizes are halved from level 0 but never fall below 1: 64 x 16 at level 5 gives 2 x
      // 1, as 16 >> 5 is 0.
      const GLsizei w = t->width >> level > 1 ? t->width >> level : 1;
      const GLsizei h = t->height >> level > 1 ? t->height >> level : 1;
      // For a compressed texture format holds the internal format. Otherwise it is passed twice,
      // because GL ES 2 wants the internal format equal to the format.
      if (t->compressed)
        QxDrv_glCompressedTexImage2D(target, level, t->format, w, h, 0, static_cast<GLsizei>(image.size), image.data);
      else
        QxDrv_glTexImage2D(target, level, static_cast<GLint>(t->format), w, h, 0, t->format, t->type, image.data);
    }
  // Parameters belong to the whole texture, so they go to target2D and not to a face. GL ES 2 has
  // no fixed-point entry points, hence the two forms below.
  const GLenum params[4][2] = {{GL_TEXTURE_MAG_FILTER, t->magFilter},
                               {GL_TEXTURE_MIN_FILTER, t->minFilter},
                               {GL_TEXTURE_WRAP_S, t->wrapS},
                               {GL_TEXTURE_WRAP_T, t->wrapT}};
  for (const auto& p : params) {
    if (gles2)
      glTexParameteri(target2D, p[0], static_cast<GLint>(p[1]));
    else
      glTexParameterx(target2D, p[0], static_cast<GLfixed>(p[1]));
  }
  // Comes after the uploads, as the chain is computed from level 0. QxGLTextureReadBack sets this
  // flag too, so a texture that was read back also gets its chain here.
  if (t->mipmapsGenerated) glGenerateMipmap(target2D);
  cacheTextures = 1;
}

void* createBuffer() {
  QxGLBufferShadow* b = static_cast<QxGLBufferShadow*>(QxCrtThreadMalloc(sizeof(QxGLBufferShadow)));
  // Size 0 and no data: a buffer that was named but never filled is only named again at the
  // resume.
  if (b) *b = QxGLBufferShadow{};
  return b;
}

void destroyBuffer(void* shadow) {
  QxGLBufferShadow* b = static_cast<QxGLBufferShadow*>(shadow);
  // Only a copy is freed; without ownsData the block belongs to the caller.
  if (b->ownsData) QxCrtThreadFree(const_cast<void*>(b->data));
  QxCrtThreadFree(b);
}

void restoreBuffer(uint32_t, QxGLNameEntry& entry) {
  const QxGLBufferShadow* b = static_cast<const QxGLBufferShadow*>(entry.shadow);
  GLuint name = 0;
  QxDrv_glGenBuffers(1, &name);
  entry.driverName = name;
  // GL ES does not tie a buffer's contents to a target, so an index buffer can be filled through
  // GL_ARRAY_BUFFER as well.
  QxDrv_glBindBuffer(GL_ARRAY_BUFFER, name);
  // Under "CacheVBOPointers" this reads the caller's own memory, which must therefore still be
  // valid at the resume. Null data with a size reserves storage only.
  if (b->size) QxDrv_glBufferData(GL_ARRAY_BUFFER, b->size, b->data, b->usage);
}

const QxGLShadowOps kTextureOps = {createTexture, destroyTexture, saveTexture, restoreTexture};
// The null is the save step: a buffer is not read back, and its shadow alone feeds restoreBuffer.
const QxGLShadowOps kBufferOps = {createBuffer, destroyBuffer, nullptr, restoreBuffer};

// ---- read-back ----

// The smallest power of two not below size, but none past the largest power of two below the
// surface's size; 0 on a surface too small for any tile.
int32_t tileSize(int32_t size, int32_t surface) {
  // A size of 100 on a surface of 480 gives limit 256 and tile 128; a size of 1024 there stops at
  // 256. The limit stays strictly below the surface, so 512 also gives 256.
  if (surface < 2) return 0;
  int32_t limit = 1;
  while (limit * 2 < surface) limit *= 2;
  int32_t tile = 1;
  while (tile < size && tile < limit) tile *= 2;
  return tile;
}

// One read pixel into the stored format; false for a format the read-back does not convert.
bool convert(GLenum format, GLenum type, const unsigned char* rgba, unsigned char* out) {
  const unsigned r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3];
  if (format == GL_RGBA && type == GL_UNSIGNED_BYTE) {
    std::memcpy(out, rgba, 4);
  } else if (format == GL_RGBA && type == GL_UNSIGNED_SHORT_4_4_4_4) {
    // Keeps the top four bits of each channel: (255, 128, 64, 255) becomes 0xF84F. The value is
    // copied as a native 16-bit word, the layout GL expects for packed types.
    const uint16_t v = static_cast<uint16_t>((r >> 4) << 12 | (g >> 4) << 8 | (b >> 4) << 4 | (a >> 4));
    std::memcpy(out, &v, 2);
  } else if (format == GL_RGB && type == GL_UNSIGNED_BYTE) {
    std::memcpy(out, rgba, 3);
  } else if (format == GL_RGB && type == GL_UNSIGNED_SHORT_5_6_5) {
    // Five, six and five top bits: (255, 128, 8) gives 0xF800 | 0x0400 | 0x0001 = 0xFC01. Alpha is
    // dropped.
    const uint16_t v = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    std::memcpy(out, &v, 2);
  } else {
    return false;
  }
  return true;
}

}  // namespace

// A result of 0 means "do not store": the format is unknown or the image exceeds kMaxImageBytes.
// With pixels = 1 it gives the size of one pixel, which the read-back and glTexSubImage2D use.
uint32_t QxGLImageBytes(GLenum format, GLenum type, uint32_t pixels) {
  // Counted in 64 bits so that the products cannot wrap: 0x40000000 RGBA pixels make 4 GiB here,
  // which the last line refuses, where 32 bits would give 0.
  const uint64_t n = pixels;
  uint64_t bytes = 0;
  switch (format) {
    // A type other than GL_UNSIGNED_BYTE counts as a packed 16-bit pixel.
    case GL_RGBA: bytes = type == GL_UNSIGNED_BYTE ? 4 * n : 2 * n; break;
    case GL_RGB: bytes = type == GL_UNSIGNED_BYTE ? 3 * n : 2 * n; break;
    case GL_LUMINANCE_ALPHA: bytes = 2 * n; break;
    case GL_ALPHA:
    case GL_LUMINANCE: bytes = n; break;
    default: bytes = 0; break;
  }
  return bytes > kMaxImageBytes ? 0 : static_cast<uint32_t>(bytes);
}

// The name tables are given pointers to the two static tables, which live as long as the program.
// Framebuffers, renderbuffers, shaders and programs are installed by the last call.
void QxGLShadowsInstall() {
  QxGLSetShadowOps(QX_GL_NAMES_TEXTURE, &kTextureOps);
  QxGLSetShadowOps(QX_GL_NAMES_VBO, &kBufferOps);
  QxGLObjectShadowsInstall();
}

namespace {
const char kBlitVertex[] =
    "uniform highp mat4      inPMVMat;attribute highp vec4    inVert;attribute mediump vec2  inUV0;varying mediump "
    "vec2    outUV;void main(void){    gl_Position = inPMVMat * inVert;    outUV = inUV0;}";
// The texel is multiplied by the colour, so white leaves it unchanged. The read-back depends on
// that.
const char kBlitFragment[] =
    "uniform sampler2D       inSampler0;uniform lowp vec4       inColour;varying mediump vec2    outUV;void "
    "main(void){    gl_FragColor = texture2D(inSampler0, outUV) * inColour;}";

// Compiles through the driver directly, so the shader gets no layer name and no shadow. A shader
// that fails is deleted and reported as 0, which QxGLBlitCreate does not attach.
GLuint compile(GLenum type, const char* source) {
  const GLuint shader = QxDrv_glCreateShader(type);
  if (!shader) return 0;
  QxDrv_glShaderSource(shader, 1, &source, nullptr);
  QxDrv_glCompileShader(shader);
  GLint ok = 0;
  QxDrv_glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  QxDrv_glDeleteShader(shader);
  return 0;
}
}  // namespace

void QxGLBlitCreate() {
  // A program already held is kept, so after a lost context QxGLBlitDestroy must run first, or the
  // old name would stay in use.
  if (g_blit.program) return;
  const GLuint vertex = compile(GL_VERTEX_SHADER, kBlitVertex);
  const GLuint fragment = compile(GL_FRAGMENT_SHADER, kBlitFragment);
  const GLuint program = QxDrv_glCreateProgram();
  if (vertex) QxDrv_glAttachShader(program, vertex);
  if (fragment) QxDrv_glAttachShader(program, fragment);
  QxDrv_glLinkProgram(program);
  // Attribute locations take effect only at the next link, so a link must follow these two lines.
  // QxGLBlit enables arrays 0 and 1 on the strength of them.
  QxDrv_glBindAttribLocation(program, 0, "inVert");
  QxDrv_glBindAttribLocation(program, 1, "inUV0");
  QxDrv_glLinkProgram(program);
  // Attached shaders live on with the program.
  if (vertex) QxDrv_glDeleteShader(vertex);
  if (fragment) QxDrv_glDeleteShader(fragment);
  g_blit.program = program;
  // Looked up after the last link, since a link may assign the uniform locations anew.
  g_blit.matrix = QxDrv_glGetUniformLocation(program, "inPMVMat");
  g_blit.colour = QxDrv_glGetUniformLocation(program, "inColour");
  g_blit.sampler = QxDrv_glGetUniformLocation(program, "inSampler0");
  g_blit.cacheShaders = option(QX_GL_OPT_CACHE_SHADERS);
}

void QxGLBlitDestroy() {
  if (g_blit.program) QxDrv_glDeleteProgram(g_blit.program);
  // Zeroing the record lets QxGLBlitCreate build again.
  g_blit = BlitProgram{};
}

void QxGLBlit(int32_t x, int32_t y, int32_t width, int32_t height, float u, float v, float du, float dv, uint8_t r,
              uint8_t g, uint8_t b, uint8_t a) {
  const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
  const float x1 = x0 + static_cast<float>(width), y1 = y0 + static_cast<float>(height);
  const GLfloat vertices[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
  // v runs against y: the bottom edge takes v + dv and the top edge v, so the image's first row
  // appears at the top. glReadPixels starts at the bottom, which is why the read-back turns the
  // rows round.
  const GLfloat uvs[8] = {u, v + dv, u + du, v + dv, u + du, v, u, v};
  // Two triangles over the corners bottom left, bottom right, top right, top left, sharing the
  // diagonal 0-2.
  static const GLushort kIndices[6] = {0, 1, 2, 0, 2, 3};
  const GLfloat colour[4] = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  const float w = static_cast<float>(zyrSurfaceGetInt(4)), h = static_cast<float>(zyrSurfaceGetInt(5));
  // The sizes are divisors in the matrix below, so an empty surface ends the draw here.
  if (w <= 0 || h <= 0) return;
  // From here on the calls go to the driver directly. The state record does not learn of them, so
  // after a blit GL and the record may differ.
  QxDrv_glDisable(GL_DEPTH_TEST);
  // With a buffer bound, GL would take the array and index addresses below as offsets into it.
  QxDrv_glBindBuffer(GL_ARRAY_BUFFER, 0);
  QxDrv_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  if (QxGLLayer().glVersion >= 0x200) {
    if (!g_blit.program) return;
    // Column-major. It maps surface pixels to -1..1: with w = 480, x = 0 gives -1, 240 gives 0 and
    // 480 gives 1. The branch for GL ES 1 gets the same mapping from glOrthof.
    const GLfloat matrix[16] = {2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    QxDrv_glUseProgram(g_blit.program);
    QxDrv_glUniformMatrix4fv(g_blit.matrix, 1, GL_FALSE, matrix);
    QxDrv_glUniform4fv(g_blit.colour, 1, colour);
    QxDrv_glUniform1i(g_blit.sampler, 0);
    const GLint vert = QxDrv_glGetAttribLocation(g_blit.program, "inVert");
    const GLint uv = QxDrv_glGetAttribLocation(g_blit.program, "inUV0");
    if (vert >= 0) QxDrv_glVertexAttribPointer(static_cast<GLuint>(vert), 2, GL_FLOAT, GL_FALSE, 0, vertices);
    if (uv >= 0) QxDrv_glVertexAttribPointer(static_cast<GLuint>(uv), 2, GL_FLOAT, GL_FALSE, 0, uvs);
    // Arrays 0 and 1 are inVert and inUV0, by the binding in QxGLBlitCreate.
    QxDrv_glEnableVertexAttribArray(0);
    QxDrv_glEnableVertexAttribArray(1);
  } else {
    QxDrv_glMatrixMode(GL_PROJECTION);
    QxDrv_glLoadIdentity();
    QxDrv_glOrthof(0, w, 0, h, -1, 1);
    QxDrv_glMatrixMode(GL_MODELVIEW);
    QxDrv_glLoadIdentity();
    // Texture coordinates pass through this matrix too, so one left by the caller would shift the
    // picture. The matrix mode stays at GL_TEXTURE afterwards.
    QxDrv_glMatrixMode(GL_TEXTURE);
    QxDrv_glLoadIdentity();
    QxDrv_glEnableClientState(GL_VERTEX_ARRAY);
    QxDrv_glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    QxDrv_glVertexPointer(2, GL_FLOAT, 0, vertices);
    QxDrv_glTexCoordPointer(2, GL_FLOAT, 0, uvs);
    QxDrv_glColor4f(colour[0], colour[1], colour[2], colour[3]);
  }
  // GL reads client arrays during the call, so vertices and uvs may live on the stack.
  QxDrv_glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, kIndices);
}

// Draws level 0 tile by tile into the window's lower left corner, reads each tile and writes it
// into the stored image. The window's contents are overwritten.
void QxGLTextureReadBack(QxGLTextureShadow* t, uint32_t driverName) {
  // Set before any test, so it stands even when the function returns early below.
  t->mipmapsGenerated = 1;
  const int32_t surfaceW = zyrSurfaceGetInt(4), surfaceH = zyrSurfaceGetInt(5);
  // A 300 x 200 texture on a 480 x 320 surface gets 256 x 256 tiles: two columns and one row.
  const int32_t tileW = tileSize(t->width, surfaceW), tileH = tileSize(t->height, surfaceH);
  if (tileW == 0 || tileH == 0 || t->width <= 0 || t->height <= 0) return;
  const uint32_t bytes = QxGLImageBytes(t->format, t->type, static_cast<uint32_t>(t->width * t->height));
  const uint32_t pixelBytes = QxGLImageBytes(t->format, t->type, 1);
  if (!bytes || !t->levels) return;
  QxGLImage& level0 = t->levels[0];
  // A stored image of the right size is reused; any other is replaced by a new block.
  if (level0.size != bytes || !level0.data) storeImage(&level0, allocate(bytes), bytes);
  unsigned char* tile = static_cast<unsigned char*>(allocate(static_cast<size_t>(tileW) * tileH * 4));
  if (!level0.data || !tile) {
    // The image stays with the shadow; only the tile is temporary. release accepts the null of a
    // failed allocation.
    release(tile);
    return;
  }
  QxDrv_glBindTexture(GL_TEXTURE_2D, driverName);
  // GL ES 1 samples a bound texture only while texturing is enabled; a GL ES 2 shader needs no
  // such switch.
  if (QxGLLayer().glVersion < 0x200) glEnable(GL_TEXTURE_2D);
  QxDrv_glViewport(0, 0, surfaceW, surfaceH);
  // Rows of four-byte pixels are multiples of 4, so the tile has no padding and can be indexed by
  // tileW * 4.
  QxDrv_glPixelStorei(GL_PACK_ALIGNMENT, 4);
  unsigned char* image = static_cast<unsigned char*>(level0.data);
  const float w = static_cast<float>(t->width), h = static_cast<float>(t->height);
  for (int32_t i = 0; i * tileH < t->height; ++i)
    for (int32_t j = 0; j * tileW < t->width; ++j) {
      // Texture coordinates may run past 1: in the 300-wide example column 1 starts at 256 / 300 =
      // 0.853 and ends at 1.707. The part beyond the image is read but not stored.
      QxGLBlit(0, 0, tileW, tileH, static_cast<float>(j * tileW) / w, static_cast<float>(i * tileH) / h,
               static_cast<float>(tileW) / w, static_cast<float>(tileH) / h, 255, 255, 255, 255);
      // RGBA with unsigned bytes is the pair GL ES always accepts here; convert then makes the
      // stored format of it.
      QxDrv_glReadPixels(0, 0, tileW, tileH, GL_RGBA, GL_UNSIGNED_BYTE, tile);
      // The columns that lie inside the image: 300 - 256 = 44 in the second tile of the example.
      const int32_t validW = t->width - j * tileW < tileW ? t->width - j * tileW : tileW;
      const int32_t validH = t->height - i * tileH < tileH ? t->height - i * tileH : tileH;
      // The blit draws the texture upside down: the tile's last row is the image's first.
      for (int32_t k = 0; k < validH; ++k) {
        const unsigned char* from = tile + static_cast<size_t>(tileH - 1 - k) * tileW * 4;
        // Offset in whole image rows, since tiles interleave in memory: row i * tileH + k, column
        // j * tileW.
        unsigned char* to = image + (static_cast<size_t>(i * tileH + k) * t->width + j * tileW) * pixelBytes;
        for (int32_t c = 0; c < validW; ++c)
          if (!convert(t->format, t->type, from + c * 4, to + c * pixelBytes)) break;
      }
    }
  release(tile);
}

// ---- the recording entry points ----

namespace {
// Notes a parameter in the bound texture's shadow, without asking whether GL accepts it.
// Parameters not listed reach the driver but do not come back after a lost context.
void recordParameter(GLenum target, GLenum pname, int32_t value) {
  QxGLTextureShadow* t = boundShadow(target);
  if (!t) return;
  switch (pname) {
    case GL_TEXTURE_MAG_FILTER: t->magFilter = static_cast<GLenum>(value); break;
    case GL_TEXTURE_MIN_FILTER: t->minFilter = static_cast<GLenum>(value); break;
    case GL_TEXTURE_WRAP_S: t->wrapS = static_cast<GLenum>(value); break;
    case GL_TEXTURE_WRAP_T: t->wrapT = static_cast<GLenum>(value); break;
    case GL_GENERATE_MIPMAP: t->generateMipmap = value; break;
    default: break;
  }
}
}  // namespace

extern "C" {

void QxGL_glTexParameteri(GLenum target, GLenum pname, GLint param) {
  recordParameter(target, pname, param);
  QxDrv_glTexParameteri(target, pname, param);
}

void QxGL_glTexParameterx(GLenum target, GLenum pname, GLfixed param) {
  // Enum values come as plain integers through the fixed-point form too.
  recordParameter(target, pname, param);
  QxDrv_glTexParameterx(target, pname, param);
}

void QxGL_glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                       GLint border, GLenum format, GLenum type, const void* pixels) {
  QxGLTextureShadow* t = boundShadow(target);
  if (t && faceOf(target) >= 0 && level >= 0 && level < QX_GL_SHADOW_LEVELS && width >= 0 && height >= 0 &&
      levelTableFor(t, target != GL_TEXTURE_2D)) {
    // Level 0 decides the format and size. A higher level arriving first stands in for it: level 3
    // with width 32 records 32 << 3 = 256, until level 0 is uploaded.
    if (!t->format || level == 0) {
      t->format = format;
      t->type = type;
      t->width = width << level;
      t->height = height << level;
      t->compressed = 0;
    }
    t->unpackAlignment = unpackAlignment();
    const uint32_t rowBytes = QxGLImageBytes(format, type, static_cast<uint32_t>(width));
    const uint32_t bytes = QxGLImageBytes(format, type, static_cast<uint32_t>(width) * static_cast<uint32_t>(height));
    QxGLImage* image = imageOf(t, target, level);
    if (image) {
      // A size of 0 (unknown format, too large or empty) clears the slot, so that the resume does
      // not upload an older image in place of this one.
      if (bytes && (!pixels || rowBytes))
        storeImage(image, copyRows(pixels, rowBytes, height, bytes), bytes);
      else
        storeImage(image, nullptr, 0);
    }
  }
  QxDrv_glTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
  // Emulators raise GL_INVALID_ENUM for some valid uploads: the caller must not see it.
  const bool validTarget = faceOf(target) >= 0;
  const bool validType = type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT_4_4_4_4 ||
                         type == GL_UNSIGNED_SHORT_5_5_5_1 || type == GL_UNSIGNED_SHORT_5_6_5;
  const bool validFormat = format == GL_ALPHA || format == GL_RGB || format == GL_RGBA || format == GL_LUMINANCE ||
                           format == GL_LUMINANCE_ALPHA;
  // Limited to arguments that are valid by the three tests, so an upload with a wrong enum still
  // reports its error.
  if (QxGLLayer().emulatorLevel && validTarget && validType && validFormat) QxGLPeekError(GL_INVALID_ENUM);
}

void QxGL_glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                 GLint border, GLsizei imageSize, const void* data) {
  QxGLTextureShadow* t = boundShadow(target);
  if (t && faceOf(target) >= 0 && level >= 0 && level < QX_GL_SHADOW_LEVELS && width >= 0 && height >= 0 &&
      imageSize >= 0 && static_cast<uint64_t>(imageSize) <= kMaxImageBytes && levelTableFor(t, target != GL_TEXTURE_2D)) {
    // Only the first recorded upload sets these. The compressed flag later keeps the texture from
    // the read-back and from sub-image recording.
    if (!t->format) {
      t->format = internalformat;
      t->compressed = 1;
      t->width = width << level;
      t->height = height << level;
    }
    if (QxGLImage* image = imageOf(t, target, level)) {
      // A failed allocation passes null on to storeImage, which leaves the level empty.
      void* copy = allocate(imageSize ? static_cast<size_t>(imageSize) : 1);
      if (copy && data) std::memcpy(copy, data, static_cast<size_t>(imageSize));
      if (copy && !data) std::memset(copy, 0, static_cast<size_t>(imageSize));
      storeImage(image, copy, static_cast<uint32_t>(imageSize));
    }
  }
  QxDrv_glCompressedTexImage2D(target, level, internalformat, width, height, border, imageSize, data);
}

void QxGL_glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                          GLenum format, GLenum type, const void* pixels) {
  QxGLTextureShadow* t = boundShadow(target);
  // Levels without stored pixels, such as those of a texture rendered into, stay unrecorded; the
  // read-back supplies level 0.
  QxGLImage* image = t && !t->compressed ? imageOf(t, target, level) : nullptr;
  if (image && image->data && pixels && width > 0 && height > 0) {
    const int32_t levelW = t->width >> level > 1 ? t->width >> level : 1;
    const int32_t levelH = t->height >> level > 1 ? t->height >> level : 1;
    const int32_t x = xoffset < 1 ? 0 : xoffset, y = yoffset < 1 ? 0 : yoffset;
    // Clipped to the level: width 64, x = 48 and width 32 leave w = 16. The driver still gets the
    // caller's own numbers.
    const int32_t w = x + width > levelW ? levelW - x : width;
    const int32_t h = y + height > levelH ? levelH - y : height;
    // Bytes are copied, not converted, hence the test for equal pixel sizes. The size test finds
    // the end of the last row: for 8 x 8 RGBA with x, y, w and h all 4 it is (7 * 8 + 4 + 4) * 4 =
    // 256, just the stored size.
    const uint32_t pixel = QxGLImageBytes(format, type, 1);
    // The stride follows the caller's full width, not the clipped one, or the rows after the first
    // would be read from the wrong place.
    const size_t stride = strideOf(QxGLImageBytes(format, type, static_cast<uint32_t>(width)), unpackAlignment());
    // Rows only of the stored layout's pixel size, inside the stored image.
    if (w > 0 && h > 0 && pixel && pixel == QxGLImageBytes(t->format, t->type, 1) &&
        (static_cast<size_t>(y + h - 1) * levelW + x + w) * pixel <= image->size)
      for (int32_t row = 0; row < h; ++row)
        std::memcpy(static_cast<unsigned char*>(image->data) + (static_cast<size_t>(y + row) * levelW + x) * pixel,
                    static_cast<const unsigned char*>(pixels) + row * stride, static_cast<size_t>(w) * pixel);
  }
  QxDrv_glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
}

void QxGL_glGenerateMipmap(GLenum target) {
  // The function comes from the name tables' list and may be null.
  auto generate = QxGLNames().fb.generateMipmap;
  QxGLTextureShadow* t = boundShadow(target);
  if (!t) {
    if (generate) generate(target);
    return;
  }
  // An error the caller has not read yet stays kept for it.
  QxGLTakeError();
  if (generate) generate(target);
  const GLenum error = QxDrv_glGetError();
  QxGLLayerState& layer = QxGLLayer();
  // glGetError has cleared the error, so it is put back for the caller to read. A pending value
  // above 1 is an earlier error and is not overwritten.
  if (error != GL_NO_ERROR && layer.pendingError <= 1) layer.pendingError = static_cast<int32_t>(error);
  t->mipmapsGenerated = error == GL_NO_ERROR;
}

// Dropping the stored images is what makes saveTexture find level 0 empty and read the texture
// back. A cube map keeps its images, as there is no read-back for it.
void QxGL_glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level) {
  // Rendered into: read back at the suspend.
  if (option(QX_GL_OPT_CACHE_TEXTURES) && texture && QxGLNamesActive(QX_GL_NAMES_TEXTURE))
    if (QxGLNameEntry* entry = QxGLNamesEntry(QX_GL_NAMES_TEXTURE, texture))
      if (QxGLTextureShadow* t = static_cast<QxGLTextureShadow*>(entry->shadow))
        if (t->levels && !t->cubeMap)
          for (int32_t i = 0; i < QX_GL_SHADOW_LEVELS; ++i) storeImage(&t->levels[i], nullptr, 0);
  // The framebuffer's shadow gets the caller's name, because the driver name changes at the
  // resume; GL gets the mapped name below.
  if (QxGLNames().framebuffer) QxGLShadowFramebufferAttach(attachment, textarget, texture);
  const uint32_t driver =
      QxGLNamesActive(QX_GL_NAMES_TEXTURE) ? QxGLNamesMap(QX_GL_NAMES_TEXTURE, texture) : texture;
  if (auto attach = QxGLNames().fb.framebufferTexture2D) attach(target, attachment, textarget, driver, level);
}

void QxGL_glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  const uint32_t name = QxGLNamesBoundBuffer(target);
  if (option(QX_GL_OPT_CACHE_VBOS) && name && size >= 0 && static_cast<uint64_t>(size) <= kMaxImageBytes &&
      QxGLNamesActive(QX_GL_NAMES_VBO))
    if (QxGLBufferShadow* b = static_cast<QxGLBufferShadow*>(QxGLNamesShadowOf(QX_GL_NAMES_VBO, name))) {
      // The old copy goes and the fields are cleared first, so a failed allocation cannot leave a
      // pointer to freed memory.
      if (b->ownsData) release(const_cast<void*>(b->data));
      b->data = nullptr;
      b->ownsData = false;
      b->size = static_cast<uint32_t>(size);
      b->usage = usage;
      if (option(QX_GL_OPT_CACHE_VBO_POINTERS)) {
        // Only the address is kept: the caller must leave the data in place until restoreBuffer
        // has read it.
        b->data = data;
      } else if (void* copy = allocate(size ? static_cast<size_t>(size) : 1)) {
        if (data)
          std::memcpy(copy, data, static_cast<size_t>(size));
        else
          std::memset(copy, 0, static_cast<size_t>(size));
        b->data = copy;
        b->ownsData = true;
      } else {
        // With size 0 restoreBuffer names the buffer but uploads nothing.
        b->size = 0;
      }
    }
  QxDrv_glBufferData(target, size, data, usage);
}

}  // extern "C"
