/*
 * Draws captured movie frames with OpenGL ES 2, turning items into four-vertex strips filled with
 * a flat colour, a picture's texels or text rasterised by FreeType. Frames run as BeginFrame,
 * Display, EndFrame: Display hands a capture and its fonts to the HAL, which maps stage units to
 * buffer pixels and draws the items in list order, later ones on top. The program, font faces and
 * textures sit in one resource block, made at the first draw and shared by later frames. Textures
 * are marked when drawn, and EndFrame drops the unmarked ones, while faces stay until the
 * resources are freed.
 */
#include "flash/movie_render.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gl/gl_egl.h"
#include "gl/gl_layer.h"
#include "image/bitmap.h"
#include "qxcrt/zyr_api.h"

namespace movie {

namespace {

// Positions arrive in buffer pixels with y pointing down, go through two rows of the user matrix
// and then to clip space. In a buffer 1280 wide uBuffer.z is 2/1280, so x = 640 lands at 0; y = 0
// lands at 1, the top edge.
const char* const kVertexShader =
    "attribute vec2 aPos;\n"
    "attribute vec2 aUV;\n"
    "uniform vec4 uRow0;\n"
    "uniform vec4 uRow1;\n"
    "uniform vec4 uBuffer;\n"
    "varying vec2 vUV;\n"
    "void main() {\n"
    "  vec2 p = vec2(dot(uRow0.xy, aPos) + uRow0.w, dot(uRow1.xy, aPos) + uRow1.w);\n"
    "  gl_Position = vec4(p.x * uBuffer.z - 1.0, 1.0 - p.y * uBuffer.w, 0.0, 1.0);\n"
    "  vUV = aUV;\n"
    "}\n";
// The thresholds 0.5 and 1.5 lie between the mode values 0, 1 and 2, so no exact float comparison
// is needed. Text uses the texel's alpha because its texture is uploaded as GL_ALPHA, whose red,
// green and blue read as 0.
const char* const kFragmentShader =
    "precision mediump float;\n"
    "uniform vec4 uColour;\n"
    "uniform float uTextured;\n"
    "uniform sampler2D uTexture;\n"
    "varying vec2 vUV;\n"
    "void main() {\n"
    "  vec4 texel = texture2D(uTexture, vUV);\n"
    "  if (uTextured > 1.5) {\n"
    "    gl_FragColor = vec4(texel.rgb, texel.a * uColour.a);\n"
    "  } else {\n"
    "    float coverage = uTextured > 0.5 ? texel.a : 1.0;\n"
    "    gl_FragColor = vec4(uColour.rgb, uColour.a * coverage);\n"
    "  }\n"
    "}\n";

// The longest side of a picture or a text field in pixels. A larger text is skipped, and a larger
// picture counts as unreadable.
constexpr int kTextureSideMax = 2048;
constexpr size_t kFontFileMax = 64u << 20;
constexpr int kFacesMax = 16;
constexpr int kTextsMax = 256;
constexpr int kPicturesMax = 64;

// uTextured: a flat colour, a text's coverage in the colour, a picture's own colours.
constexpr float kFlat = 0.0f, kCoverage = 1.0f, kPicture = 2.0f;

// FreeType reads a memory face from the caller's buffer for as long as the face is open, so bytes
// must stay unchanged until FT_Done_Face.
struct Face {
  String path;
  Vec<uint8_t> bytes;
  FT_Face face = nullptr;
  bool failed = false;
};

// A clip's picture, read once; one that cannot be read is remembered as failed, so that it is
// neither read again every frame nor drawn.
struct PictureTexture {
  String file;
  GLuint texture = 0;
  bool failed = false;
  bool used = false;
};

// Where a rasterised text's ink lies in its field (inclusive pixels; empty when right < left), and
// whether some of it ran past the field's right edge, top or bottom and was cut.
struct Ink {
  // The starting values are an empty box that the first add replaces on all four sides: add(5, 3)
  // gives left and right 5, top and bottom 3, a box of one pixel.
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  bool cut = false;
  void add(int x, int y) {
    left = std::min(left, x), right = std::max(right, x);
    top = std::min(top, y), bottom = std::max(bottom, y);
  }
};

struct TextTexture {
  // Holds the pixel size of field and font, the font file and the text. Colour and alpha are left
  // out because they are applied at drawing time, so a fading text keeps its texture.
  String key;
  GLuint texture = 0;
  int width = 0, height = 0;
  Ink ink;
  bool used = false;
};

}  // namespace

struct HAL::Resources {
  GLuint program = 0;
  GLint row0 = -1, row1 = -1, buffer = -1, colour = -1, textured = -1, sampler = -1;
  // Remembers a failed build, so that it is neither tried nor reported again on later frames;
  // freeing the resources forgets it.
  bool programFailed = false;
  FT_Library library = nullptr;
  Vec<Face*> faces;
  Vec<TextTexture> texts;
  Vec<PictureTexture> pictures;
};

HAL::HAL(void*) {}

HAL::~HAL() { FreeResources(); }

bool HAL::InitHAL(const HALInitParams&) {
  initialised_ = true;
  return true;
}

bool HAL::ShutdownHAL() {
  // Must run before initialised_ is cleared: CanDraw would otherwise be false and the GL objects
  // would be forgotten without being deleted.
  FreeResources();
  initialised_ = false;
  return true;
}

// GL names are deleted only while GL can be used; without it they are just dropped. The FreeType
// objects do not depend on GL and are released either way. Since gl_ ends as null, a second call
// does nothing, and a later draw builds everything anew.
void HAL::FreeResources() {
  if (!gl_) return;
  const bool live = CanDraw();
  if (live && gl_->program) glDeleteProgram(gl_->program);
  for (TextTexture& t : gl_->texts)
    if (live && t.texture) glDeleteTextures(1, &t.texture);
  for (PictureTexture& p : gl_->pictures)
    if (live && p.texture) glDeleteTextures(1, &p.texture);
  for (Face* f : gl_->faces) {
    // The face goes before the bytes it reads from, and the faces before the library, because
    // FT_Done_FreeType destroys any face still open.
    if (f->face) FT_Done_Face(f->face);
    QxCrtDelete(f);
  }
  if (gl_->library) FT_Done_FreeType(gl_->library);
  QxCrtDelete(gl_);
  gl_ = nullptr;
}

bool HAL::CanDraw() const { return initialised_ && QxGLIsReady() && QxGLLayer().isGLES2; }

// Builds the program at the first draw and returns at once afterwards. A failed compile or link
// leads to one message, and movies then stay undrawn until the resources are freed.
bool HAL::EnsureProgram() {
  if (!gl_) {
    gl_ = QxCrtNew<Resources>();
    if (!gl_) return false;
  }
  if (gl_->program) return true;
  if (gl_->programFailed) return false;
  GLuint shaders[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};
  const char* sources[2] = {kVertexShader, kFragmentShader};
  bool ok = shaders[0] && shaders[1];
  for (int i = 0; ok && i < 2; ++i) {
    glShaderSource(shaders[i], 1, &sources[i], nullptr);
    glCompileShader(shaders[i]);
    GLint compiled = 0;
    glGetShaderiv(shaders[i], GL_COMPILE_STATUS, &compiled);
    ok = compiled != 0;
  }
  GLuint program = ok ? glCreateProgram() : 0;
  if (program) {
    glAttachShader(program, shaders[0]);
    glAttachShader(program, shaders[1]);
    // Attribute locations take effect at link time, so they are bound before glLinkProgram.
    // DrawCapture relies on 0 being the position and 1 the texture coordinate.
    glBindAttribLocation(program, 0, "aPos");
    glBindAttribLocation(program, 1, "aUV");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
      glDeleteProgram(program);
      program = 0;
    }
  }
  // A shader still attached is only marked for deletion and goes away with the program, so this is
  // right after success and failure alike.
  for (GLuint s : shaders)
    if (s) glDeleteShader(s);
  if (!program) {
    gl_->programFailed = true;
    qxcrt::printf("The movie renderer's program did not build; movies are not drawn\n");
    return false;
  }
  gl_->program = program;
  gl_->row0 = glGetUniformLocation(program, "uRow0");
  gl_->row1 = glGetUniformLocation(program, "uRow1");
  gl_->buffer = glGetUniformLocation(program, "uBuffer");
  gl_->colour = glGetUniformLocation(program, "uColour");
  gl_->textured = glGetUniformLocation(program, "uTextured");
  gl_->sampler = glGetUniformLocation(program, "uTexture");
  return true;
}

namespace {

// The face of a font file, read through the system layer's files once; null when it cannot be.
FT_Face FaceFor(HAL::Resources& r, const char* path) {
  for (Face* f : r.faces)
    if (f->path == path) return f->failed ? nullptr : f->face;
  // Failed files hold a slot too, so the limit counts paths tried and not just fonts that work.
  if (static_cast<int>(r.faces.size()) >= kFacesMax) return nullptr;
  Face* f = QxCrtNew<Face>();
  if (!f) return nullptr;
  f->path = path;
  r.faces.push_back(f);
  // Counted as failed from the start, so that each early return below leaves a remembered failure;
  // only a fully opened face clears it.
  f->failed = true;
  if (!r.library && FT_Init_FreeType(&r.library) != 0) {
    r.library = nullptr;
    return nullptr;
  }
  const zyrFile file = zyrFileOpen(path, "rb");
  if (!file) {
    qxcrt::printf("Font file '%s' could not be opened; its text is not drawn\n", path);
    return nullptr;
  }
  uint8_t chunk[16384];
  bool tooLong = false;
  for (uint32_t got; (got = zyrFileRead(chunk, 1, sizeof chunk, file)) > 0;) {
    if (f->bytes.size() + got > kFontFileMax) {
      tooLong = true;
      break;
    }
    f->bytes.insert(f->bytes.end(), chunk, chunk + got);
  }
  zyrFileClose(file);
  if (tooLong || f->bytes.empty() ||
      FT_New_Memory_Face(r.library, f->bytes.data(), static_cast<FT_Long>(f->bytes.size()), 0, &f->face) != 0) {
    f->face = nullptr;
    qxcrt::printf("Font file '%s' is not a font FreeType reads; its text is not drawn\n", path);
    return nullptr;
  }
  f->failed = false;
  return f->face;
}

// The text's characters: UTF-8 sequences of two and three bytes decoded, anything else taken byte
// for byte.
Vec<uint32_t> Decode(const String& text) {
  Vec<uint32_t> out;
  // The bytes C3 A9 become (0x03 << 6) | 0x29 = 0xE9, one character. A sequence cut off by the end
  // of the text fails the length test, and its bytes are taken singly.
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = static_cast<unsigned char>(text[i]);
    if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
      c = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
      i += 1;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < text.size()) {
      c = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
          (static_cast<unsigned char>(text[i + 2]) & 0x3F);
      i += 2;
    }
    out.push_back(c);
  }
  return out;
}

// FreeType gives advances in 64ths of a pixel, so 640 is 10 pixels. The shift matches the pen step
// in Rasterise, which keeps the measured width in line with the drawn one. A character that cannot
// be loaded takes no room in either place.
int Advance(FT_Face face, uint32_t c) {
  if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) return 0;
  return static_cast<int>(face->glyph->advance.x >> 6);
}

// The text rasterised into a coverage image of w x h: lines from the top, glyphs on a baseline one
// ascender down, wrapped at spaces to the image's width and cut at its bottom.
Ink Rasterise(FT_Face face, const String& text, int pixelSize, int w, int h, Vec<uint8_t>& out) {
  Ink ink;
  out.assign(static_cast<size_t>(w) * h, 0);
  // On failure the image is already cleared and the ink is empty, so the caller caches a blank
  // texture and does not try again each frame.
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) return ink;
  const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
  // A face may report no line height; the pixel size then stands in, so that lines do not land on
  // top of each other.
  const int lineHeight = static_cast<int>(face->size->metrics.height >> 6) > 0
                             ? static_cast<int>(face->size->metrics.height >> 6)
                             : pixelSize;
  const Vec<uint32_t> chars = Decode(text);
  Vec<uint8_t> breaks;
  WrapAtSpaces(chars, w, [face](uint32_t c) { return Advance(face, c); }, &breaks);
  int penX = 0, baseline = ascender;
  for (size_t i = 0; i < chars.size(); ++i) {
    const uint32_t c = chars[i];
    // The character at a break is used up by it: a space where the line wraps is not drawn and
    // does not indent the next line.
    if (c == '\n' || breaks[i]) {
      penX = 0;
      baseline += lineHeight;
      continue;
    }
    if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    // bitmap_top counts upwards from the baseline while rows count downwards, hence the
    // subtraction: a baseline at 20 and a bitmap_top of 15 put the first row at y = 5.
    const int left = penX + g->bitmap_left, top = baseline - g->bitmap_top;
    for (int row = 0; row < static_cast<int>(g->bitmap.rows); ++row) {
      const int y = top + row;
      for (int col = 0; col < static_cast<int>(g->bitmap.width); ++col) {
        const int x = left + col;
        // Rows are stepped by pitch, since FreeType may pad them beyond the bitmap's width.
        const uint8_t v = g->bitmap.buffer[row * g->bitmap.pitch + col];
        // Blank pixels are passed over before the bounds test, so an empty margin outside the
        // field does not count as cut text.
        if (v == 0) continue;
        if (x < 0 || x >= w || y < 0 || y >= h) {
          // A line's first glyph may overhang the field's left edge by its bearing: that is
          // slack, not text lost.
          ink.cut = ink.cut || x >= w || y < 0 || y >= h;
          continue;
        }
        ink.add(x, y);
        uint8_t& dst = out[static_cast<size_t>(y) * w + x];
        // Keeps the stronger coverage where neighbouring glyphs overlap, so that a faint edge does
        // not wipe out the stroke beneath it.
        if (v > dst) dst = v;
      }
    }
    penX += static_cast<int>(g->advance.x >> 6);
  }
  return ink;
}

// A texture bound for its texels: smooth, clamped at its edges, rows packed tight.
GLuint NewTexture() {
  // The texture stays bound on return, and the caller's glTexImage2D fills it. Alignment 1 is
  // needed for one-byte coverage rows: a row 5 wide is 5 bytes, but the default of 4 would step 8.
  // Clamping without mipmaps is what ES 2 asks of sizes that are not powers of two.
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

// The texture of a picture file, read through the system layer's files and the engine's image
// reader; 0 when it cannot be read (said once) or too many pictures are on show.
GLuint PictureFor(HAL::Resources& r, const String& file) {
  for (PictureTexture& p : r.pictures)
    if (p.file == file) {
      // Failed entries are marked as well, so a bad picture named every frame stays remembered and
      // is not read again.
      p.used = true;
      return p.failed ? 0 : p.texture;
    }
  if (static_cast<int>(r.pictures.size()) >= kPicturesMax) return 0;
  PictureTexture p;
  p.file = file;
  p.used = true;
  // Failed until the upload has been made, so both error branches store an entry with texture 0.
  p.failed = true;
  CQxBitmap read, rgba;
  if (!read.LoadFromFile(file.c_str()) || read.GetWidth() == 0 || read.GetHeight() == 0 ||
      read.GetWidth() > kTextureSideMax || read.GetHeight() > kTextureSideMax) {
    qxcrt::printf("Picture '%s' could not be read; its clip shows its colour\n", file.c_str());
  } else {
    rgba.SetFormat(CQxBitmap::ABGR_8888);  // bytes R, G, B, A
    read.ConvertTo(rgba, false);
    // ES 2 cannot be told a row length on upload, so the rows must follow each other with no
    // padding.
    if (rgba.GetTexels() && rgba.GetPitch() == rgba.GetWidth() * 4) {
      p.texture = NewTexture();
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rgba.GetWidth(), rgba.GetHeight(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   rgba.GetTexels());
      p.failed = false;
    } else {
      qxcrt::printf("Picture '%s' could not be converted; its clip shows its colour\n", file.c_str());
    }
  }
  r.pictures.push_back(std::move(p));
  return r.pictures.back().texture;
}

}  // namespace

namespace {
TextBoxObserver g_textBoxObserver = nullptr;
}  // namespace

// One observer serves all renderers, and setting null turns it off.
void SetTextBoxObserver(TextBoxObserver observer) { g_textBoxObserver = observer; }

// Draws one capture over what the buffer already holds; nothing is cleared here. It sets the GL
// state it depends on and at the end puts back only the two attribute arrays, so code drawing
// afterwards must set its own blending, program and viewport.
void HAL::DrawCapture(const Capture& capture, FontProviderFile* fonts) {
  if (!CanDraw() || !EnsureProgram()) return;
  const Viewport& vp = capture.viewport;
  // A viewport without a buffer size is taken to fill its buffer.
  const int bw = vp.bufferWidth > 0 ? vp.bufferWidth : vp.width;
  const int bh = vp.bufferHeight > 0 ? vp.bufferHeight : vp.height;
  if (bw <= 0 || bh <= 0) return;
  const StageMapping map = MapStage(vp, capture.stageWidth, capture.stageHeight);

  glViewport(0, 0, bw, bh);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glUseProgram(gl_->program);
  // With no buffer bound, glVertexAttribPointer reads the arrays on the stack directly; with one
  // bound, the same pointers would be taken as offsets into it.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glUniform4f(gl_->row0, user_.m[0][0], user_.m[0][1], 0, user_.m[0][3]);
  glUniform4f(gl_->row1, user_.m[1][0], user_.m[1][1], 0, user_.m[1][3]);
  glUniform4f(gl_->buffer, static_cast<float>(bw), static_cast<float>(bh), 2.0f / bw, 2.0f / bh);
  glUniform1i(gl_->sampler, 0);
  glActiveTexture(GL_TEXTURE0);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);

  for (const CapturedItem& item : capture.items) {
    // With a scale of 2 and an offset of 10, an item at x = 5 and 20 wide spans 20 to 60.
    const float x0 = map.offsetX + item.x * map.scale, y0 = map.offsetY + item.y * map.scale;
    const float x1 = x0 + item.w * map.scale, y1 = y0 + item.h * map.scale;
    // Top left, top right, bottom left, bottom right: the order in which a strip of four vertices
    // makes the rectangle. The uvs follow it, with the first texel row at the top.
    const float positions[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    const float uvs[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    const float red = ((item.colour >> 16) & 0xFF) / 255.0f, green = ((item.colour >> 8) & 0xFF) / 255.0f,
                blue = (item.colour & 0xFF) / 255.0f;
    if (!item.isText) {
      // A picture takes the place of the clip's colour. When it cannot be had, control falls
      // through to the flat colour, and a clip with no fill then draws nothing.
      const GLuint picture = item.picture.empty() ? 0 : PictureFor(*gl_, item.picture);
      if (picture) {
        glBindTexture(GL_TEXTURE_2D, picture);
        glUniform1f(gl_->textured, kPicture);
        glUniform4f(gl_->colour, 1, 1, 1, item.alpha);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, uvs);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        ++pictures_;
        continue;
      }
      if (!item.filled) continue;
      glUniform1f(gl_->textured, kFlat);
      glUniform4f(gl_->colour, red, green, blue, item.alpha);
      glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
      glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, uvs);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      ++quads_;
      continue;
    }
    const char* file = fonts ? fonts->FileFor(item.font.c_str()) : nullptr;
    FT_Face face = file ? FaceFor(*gl_, file) : nullptr;
    // Rounded up, so that a field with a fractional size does not lose its last column or row.
    const int w = static_cast<int>(std::ceil(x1 - x0)), h = static_cast<int>(std::ceil(y1 - y0));
    const int pixelSize = static_cast<int>(std::lround(item.size * map.scale));
    if (!face || w <= 0 || h <= 0 || w > kTextureSideMax || h > kTextureSideMax || pixelSize < 1) continue;
    // A text drawn the same way again reuses its texture.
    char dims[64];
    std::snprintf(dims, sizeof dims, "%d %d %d ", w, h, pixelSize);
    // The text comes last, so whatever it contains cannot be mistaken for the parts before it.
    String key = dims;
    key += file;
    key += '\n';
    key += item.text;
    TextTexture* found = nullptr;
    for (TextTexture& t : gl_->texts)
      if (t.key == key) found = &t;
    if (!found) {
      // When the cache is full a new text is left out of this frame; room appears once EndFrame
      // drops texts that are no longer drawn.
      if (static_cast<int>(gl_->texts.size()) >= kTextsMax) continue;
      Vec<uint8_t> coverage;
      TextTexture t;
      t.ink = Rasterise(face, item.text, pixelSize, w, h, coverage);
      t.key = std::move(key);
      t.width = w;
      t.height = h;
      t.texture = NewTexture();
      glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, w, h, 0, GL_ALPHA, GL_UNSIGNED_BYTE, coverage.data());
      gl_->texts.push_back(std::move(t));
      // Taken after the push, because growing the vector may move its elements.
      found = &gl_->texts.back();
    }
    found->used = true;
    const Ink& ink = found->ink;
    // Reports the ink and not the field, in buffer pixels before the user matrix. The ink's right
    // and bottom are inclusive, hence the added 1: ink from 3 to 7 is reported as x0 + 3 to x0 +
    // 8. Invisible and blank texts are not reported.
    if (g_textBoxObserver && item.alpha > 0 && ink.right >= ink.left)
      g_textBoxObserver(x0 + static_cast<float>(ink.left), y0 + static_cast<float>(ink.top),
                        x0 + static_cast<float>(ink.right + 1), y0 + static_cast<float>(ink.bottom + 1), item.alpha,
                        ink.cut, item.text.c_str());
    glBindTexture(GL_TEXTURE_2D, found->texture);
    glUniform1f(gl_->textured, kCoverage);
    glUniform4f(gl_->colour, red, green, blue, item.alpha);
    // Uses the texture's whole-pixel size instead of x1 and y1. A field 100.4 wide has a texture
    // of 101, and drawing that across 100.4 would squeeze and blur the glyphs.
    const float px1 = x0 + static_cast<float>(w), py1 = y0 + static_cast<float>(h);
    const float textPositions[8] = {x0, y0, px1, y0, x0, py1, px1, py1};
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, textPositions);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, uvs);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ++texts_;
  }
  glDisableVertexAttribArray(0);
  glDisableVertexAttribArray(1);
}

namespace {
// Textures of texts and pictures not drawn since the last frame's end are let go (a picture that
// failed too: its file may be there by the next time it is named); the others wait another frame.
template <typename Cached>
void ReleaseUnused(Vec<Cached>& cached, bool live) {
  // An entry drawn in frame 1 loses its mark at the end of that frame; if frame 2 does not draw
  // it, it goes at the end of frame 2. After an erase the index stays put, because the next entry
  // has moved into its place.
  for (size_t i = 0; i < cached.size();) {
    Cached& c = cached[i];
    if (c.used) {
      c.used = false;
      ++i;
      continue;
    }
    if (live && c.texture) glDeleteTextures(1, &c.texture);
    cached.erase(cached.begin() + static_cast<long>(i));
  }
}
}  // namespace

// Belongs after the last capture of a frame: the marks gather over all the draws since the
// previous call, and a second call with no drawing between would empty both caches.
void HAL::EndFrame() {
  if (!gl_) return;
  const bool live = CanDraw();
  ReleaseUnused(gl_->texts, live);
  ReleaseUnused(gl_->pictures, live);
}

Renderer2D::Renderer2D(HAL* hal) : hal_(hal) {
  if (hal_) hal_->AddRef();
}

Renderer2D::~Renderer2D() {
  if (hal_) hal_->Release();
}

bool Renderer2D::BeginFrame() {
  inFrame_ = true;
  ++frames_;
  return true;
}

void Renderer2D::Display(DisplayHandle* handle) {
  if (!inFrame_ || !hal_ || !handle) return;
  hal_->DrawCapture(handle->GetCapture(), handle->GetFonts());
}

// Does nothing without a BeginFrame, so a stray call does not age the texture caches.
void Renderer2D::EndFrame() {
  if (inFrame_ && hal_) hal_->EndFrame();
  inFrame_ = false;
}

}  // namespace movie
