/*
 * Reads effect script text into blocks and keeps the textures, shader bindings and gradients those
 * blocks refer to. ParseVfxScript clears the parse state, fills script slot 0 line by line and
 * then has it stored under its key. Setting lines change the block in progress, and a command line
 * closes it and copies it as the start of the next, so settings carry over until changed. TEX and
 * SHDR lines append keys to lists that later lines index by number, so they have to come before
 * the lines that use them. Gradients are named by number, and the drawing code passes those
 * numbers to the Eval functions, which answer with a neutral value for a number they do not know.
 */
#include "render/vfx_script.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/resource_tables.h"
#include "frame/svc_render.h"
#include "frame/svc_world_draw.h"
#include "frame/texture_files.h"
#include "qxcrt/qxcrt.h"
#include "render/particles.h"
#include "render/sequencer.h"
#include "render/sound.h"
#include "util/hash.h"

namespace {

constexpr int kTokenBytes = VFX_TOKEN_CHARS + 1;
// tokenise stops here and drops the rest. Callers size their pointer arrays with it.
constexpr int kMaxTokens = 16;

// A null pointer marks an entry as free; lookups pass over it and registryAdd may take it again.
struct RegistryEntry {
  uint32_t key;
  void* pointer;
  int32_t count;
};
struct RegistryLog {
  uint32_t key;
  int32_t index;
  uint32_t tag;
};
struct Registry {
  RegistryEntry entries[VFX_REGISTRY_ENTRIES];
  int32_t used;  // entries ever taken
  RegistryLog log[VFX_REGISTRY_ENTRIES];
  int32_t logCount;  // a ring: the newest entries are kept
};

// Entries lie in one flat list, in text order. A key is a run of entries with the same time, and
// keyFirst holds the index where its run starts. Positions are kept for the first key alone,
// because lookups by position use just that key.
struct Gradient {
  int32_t keyCount;
  float keyTimes[VFX_GRADIENT_ENTRIES];
  int32_t keyFirst[VFX_GRADIENT_ENTRIES];
  int32_t entryCount;
  int32_t entriesPerKey;
  uint32_t colours[VFX_GRADIENT_ENTRIES];
  float values[VFX_GRADIENT_ENTRIES];
  int32_t positionCount;  // entries of the first key
  float positions[VFX_GRADIENT_ENTRIES];
};

// Lives for one parse and is shared by a script and its includes. The key lists grow across files,
// while textureBase and shaderBase let each file count its own lines from 0.
struct ParseState {
  uint32_t textureKeys[VFX_FILE_RESOURCES];
  int32_t textureCount;
  int32_t textureBase;  // where the current file's entries begin
  uint32_t shaderKeys[VFX_FILE_RESOURCES];
  int32_t shaderCount;
  int32_t shaderBase;
  int32_t scriptIndex;  // what BONE lines report
  uint32_t tag;
  bool ended;           // END, or too many nested includes
  bool blocksFull, texturesFull, shadersFull;
};

// Owns the gradients, the loaded textures and the extra bindings until resetScripts. The two
// registries hold pointers without owning them, since bindings from the shader technique table are
// registered there too.
struct ScriptState {
  ParseState parse;
  Registry textures;
  Registry bindings;
  Gradient* colourGradients[VFX_GRADIENTS];
  int32_t colourGradientCount;
  Gradient* floatGradients[VFX_GRADIENTS];
  int32_t floatGradientCount;
  bool colourGradientsFull, floatGradientsFull;
  // Textures the parser loaded, kept for the run; bindings made for techniques no table names.
  CQxTexture* loaded[VFX_REGISTRY_ENTRIES];
  int32_t loadedCount;
  VfxShaderBinding* extraBindings[VFX_REGISTRY_ENTRIES];
  int32_t extraBindingCount;
};
constinit ScriptState g_script{};
// Not game state: a test's choice of where files come from stays across resets.
constinit VfxFileReader g_reader = nullptr;

// Frees through the owning lists and not through the registries. Parameter names go before the
// binding that points to them. Clearing the state afterwards drops the registry pointers that
// would otherwise dangle.
void resetScripts() {
  for (Gradient*& g : g_script.colourGradients) qxcrt::free(g);
  for (Gradient*& g : g_script.floatGradients) qxcrt::free(g);
  for (int32_t i = 0; i < g_script.loadedCount; ++i) FreeTextureFile(g_script.loaded[i]);
  for (int32_t i = 0; i < g_script.extraBindingCount; ++i) {
    VfxShaderBinding* b = g_script.extraBindings[i];
    for (int32_t p = 0; p < b->paramCount; ++p) qxcrt::free(b->params[p].name);
    qxcrt::free(b);
  }
  g_script = ScriptState{};
}
GAME_RESET_HOOK(VfxScripts, resetScripts);

// ---- small text helpers ----

// A number read as 64 bits, held to the 32-bit range (so no arithmetic on it overflows).
int32_t heldInt(long long v) {
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

// Copies at most VFX_TOKEN_CHARS characters of [begin, end) into out, NUL-terminated.
void copyToken(char* out, const char* begin, const char* end) {
  // Longer text is cut without a message. out needs room for the characters taken plus the NUL.
  size_t n = static_cast<size_t>(end - begin);
  if (n > static_cast<size_t>(VFX_TOKEN_CHARS)) n = VFX_TOKEN_CHARS;
  std::memcpy(out, begin, n);
  out[n] = 0;
}

// The last path component, trailing blanks removed.
void lastComponent(char* out, const char* value) {
  // Accepts both kinds of slash, so a script may give a full path of which just the file name
  // counts.
  const char* start = value;
  for (const char* c = value; *c; ++c)
    if (*c == '/' || *c == '\\') start = c + 1;
  copyToken(out, start, start + std::strlen(start));
  for (size_t n = std::strlen(out); n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\t'); --n) out[n - 1] = 0;
}

// Splits a copy of the text at any of the separators; the token count (at most kMaxTokens).
int tokenise(char* copy, const char* separators, char** tokens) {
  // Writes NULs into the copy and returns pointers into it, so the tokens live as long as the copy
  // does. A run of separators counts as one: "a::b" gives two tokens, not an empty one between
  // them.
  int n = 0;
  char* p = copy;
  while (*p && n < kMaxTokens) {
    while (*p && std::strchr(separators, *p)) ++p;
    if (!*p) break;
    tokens[n++] = p;
    while (*p && !std::strchr(separators, *p)) ++p;
    if (*p) *p++ = 0;
  }
  return n;
}

// Reads a whole file into a new NUL-terminated buffer (caller frees); null when it cannot be read.
char* readWholeFile(const char* path, uint32_t* size) {
  // A replacement reader has to return memory that qxcrt::free accepts, because callers release
  // the buffer that way whichever branch made it.
  if (g_reader) return g_reader(path, size);
  qxcrt::FILE* file = qxcrt::fopen(path, "rb");
  if (!file) return nullptr;
  char* data = nullptr;
  if (qxcrt::fseek(file, 0, SEEK_END) == 0) {
    const long length = qxcrt::ftell(file);
    // The upper bound leaves room for the extra byte that holds the NUL.
    if (length >= 0 && length < 0x7FFFFFF0L && qxcrt::fseek(file, 0, SEEK_SET) == 0) {
      data = static_cast<char*>(qxcrt::malloc(static_cast<size_t>(length) + 1));
      if (data) {
        const size_t got = qxcrt::fread(data, 1, static_cast<size_t>(length), file);
        // Ends the text at the bytes actually read, so a short read leaves no uninitialised tail.
        data[got] = 0;
        if (size) *size = static_cast<uint32_t>(got);
      }
    }
  }
  qxcrt::fclose(file);
  return data;
}

// ---- registries ----

bool registryAdd(Registry& r, uint32_t key, void* pointer, uint32_t tag, const char* what) {
  // Looks for the key first, then for a freed entry, then takes a new one. A known key counts up
  // and gets the new pointer, so registering again replaces what later lookups find. False is
  // returned just when the table is full.
  int32_t index = -1;
  for (int32_t i = 0; i < r.used && index < 0; ++i)
    if (r.entries[i].pointer && r.entries[i].key == key) index = i;
  if (index >= 0) {
    ++r.entries[index].count;
    r.entries[index].pointer = pointer;
  } else {
    for (int32_t i = 0; i < r.used && index < 0; ++i)
      if (!r.entries[i].pointer) index = i;
    if (index < 0) {
      if (r.used >= VFX_REGISTRY_ENTRIES) {
        LogPrint(LOG_SEQUENCER, "%s registry full (%d): key %x not added", what, VFX_REGISTRY_ENTRIES, key);
        return false;
      }
      index = r.used++;
    }
    r.entries[index] = RegistryEntry{key, pointer, 1};
  }
  // logCount keeps rising, and the remainder turns it into a place in the ring.
  r.log[r.logCount % VFX_REGISTRY_ENTRIES] = RegistryLog{key, index, tag};
  ++r.logCount;
  return true;
}

void* registryFind(const Registry& r, uint32_t key) {
  for (int32_t i = 0; i < r.used; ++i)
    if (r.entries[i].pointer && r.entries[i].key == key) return r.entries[i].pointer;
  return nullptr;
}

int32_t registryInUse(const Registry& r) {
  int32_t n = 0;
  for (int32_t i = 0; i < r.used; ++i) n += r.entries[i].pointer ? 1 : 0;
  return n;
}

// ---- colours and gradients ----

uint32_t colourOfFloats(float r, float g, float b) {
  // Clamps to 0 .. 1 and cuts off the fraction, so 0.5 becomes 127. Red goes into the low byte:
  // "1,0.5,0" gives 0x007FFF.
  const auto byte = [](float v) {
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    return static_cast<uint32_t>(v * 255.0f);
  };
  return byte(r) | byte(g) << 8 | byte(b) << 16;
}

// Reads "xRRGGBB" or "r,g,b" at text; the characters used go to *used.
uint32_t readPlainColour(const char* text, int* used) {
  // The text has red first, the stored word has it in the low byte, so the outer bytes swap:
  // xFF8000 becomes 0x0080FF. Fewer than six digits are read as a smaller number, so xFF sets
  // blue.
  if (text[0] == 'x' || text[0] == 'X') {
    char* end = nullptr;
    char digits[7] = {};
    int n = 0;
    while (n < 6 && std::isxdigit(static_cast<unsigned char>(text[1 + n]))) {
      digits[n] = text[1 + n];
      ++n;
    }
    const uint32_t rgb = static_cast<uint32_t>(std::strtoul(digits, &end, 16));
    *used = 1 + n;
    return (rgb >> 16 & 0xFFu) | (rgb & 0xFF00u) | (rgb & 0xFFu) << 16;
  }
  float c[3] = {0, 0, 0};
  const char* p = text;
  // Reading stops at the first part that is no number or lacks its comma; the channels after it
  // stay 0.
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    c[i] = std::strtof(p, &end);
    if (end == p) break;
    p = end;
    if (i < 2) {
      if (*p != ',') break;
      ++p;
    }
  }
  *used = static_cast<int>(p - text);
  return colourOfFloats(c[0], c[1], c[2]);
}

// An unsigned decimal (digits, optional "." and digits); the characters used go to *used.
float readDecimal(const char* text, int* used) {
  // Signs and exponents are not taken: "-1" uses no characters and gives 0. used counts the whole
  // run of digits, even where the copy converted below is shorter.
  int n = 0;
  while (std::isdigit(static_cast<unsigned char>(text[n]))) ++n;
  if (text[n] == '.') {
    ++n;
    while (std::isdigit(static_cast<unsigned char>(text[n]))) ++n;
  }
  char copy[64] = {};
  copyToken(copy, text, text + (n < 63 ? n : 63));
  *used = n;
  return static_cast<float>(std::atof(copy));
}

Gradient* newGradient(Gradient** table, int32_t* count, bool* fullReported, const char* what) {
  if (*count >= VFX_GRADIENTS) {
    if (!*fullReported) LogPrint(LOG_SEQUENCER, "%s gradients full (%d)", what, VFX_GRADIENTS);
    *fullReported = true;
    return nullptr;
  }
  // addEntry and the parse rely on the zeroed counts. The gradient enters the table before its
  // text is read, so the last index belongs to it while it is parsed.
  auto* g = static_cast<Gradient*>(qxcrt::calloc(1, sizeof(Gradient)));
  if (g) table[(*count)++] = g;
  return g;
}

// Adds an entry to g at the time; the first entry and each change of time open a key.
bool addEntry(Gradient& g, float time, float position) {
  // Checks for room but leaves entryCount alone, because the caller stores the value at that index
  // and then counts it. A call opens at most one key, so this one test also bounds the key and
  // position lists.
  if (g.entryCount >= VFX_GRADIENT_ENTRIES) return false;
  if (g.keyCount == 0 || g.keyTimes[g.keyCount - 1] != time) {
    g.keyTimes[g.keyCount] = time;
    g.keyFirst[g.keyCount] = g.entryCount;
    ++g.keyCount;
  }
  if (g.keyCount == 1) g.positions[g.positionCount++] = position;
  return true;
}

void finishGradient(Gradient& g) { g.entriesPerKey = g.keyCount ? g.entryCount / g.keyCount : 0; }

// Walks the entries of a gradient text; value(text, used) reads one value and stores it.
template <typename ReadValue>
void parseGradient(const char* value, Gradient& g, bool floats, ReadValue readValue) {
  float time = 0, position = 0;
  const char* p = value;
  // Each pass consumes at least the marker character, so the loop ends even on text it cannot
  // read. "#0:1,#1:0" gives two entries at time 0: value 1 at position 0 and value 0 at position
  // 1. A time or position that is not given keeps the one before it, which lets several "#"
  // entries share the key that an "@" opened.
  while (static_cast<unsigned char>(*p) > 32) {
    const char marker = *p++;
    int used = 0;
    if (marker == '@') {
      time = readDecimal(p, &used);
      p += used;
      if (*p == '#') {
        ++p;
        position = readDecimal(p, &used);
        p += used;
      }
      if (*p) ++p;
    } else if (marker == '#') {
      position = readDecimal(p, &used);
      p += used;
      if (*p) ++p;
    }
    if (!addEntry(g, time, position)) {
      LogPrint(LOG_SEQUENCER, "Gradient entries full (%d): %s", VFX_GRADIENT_ENTRIES, value);
      break;
    }
    used = readValue(p, g.entryCount);
    ++g.entryCount;
    p += used;
    if (floats) {
      // Stops before stepping over the terminating NUL; the colour branch below guards against the
      // same.
      if (static_cast<unsigned char>(*p) < 32) break;
      ++p;
    } else if (*p) {
      ++p;  // one separator
    }
  }
  finishGradient(g);
}

uint32_t blendColour(uint32_t a, uint32_t b, float fraction) {
  if (!(fraction >= 0)) fraction = 0;  // NaN too (infinite positions)
  if (fraction > 1) fraction = 1;
  const uint32_t f = static_cast<uint32_t>(fraction * 256.0f);
  // Red and blue are blended in one multiplication, with the empty green byte between them taking
  // the carry. The weights add up to 256, so the sum fits 32 bits. Halfway, f is 128 and a channel
  // going from 0 to 255 gives 127. The top byte comes out as 0.
  const uint32_t rb = ((a & 0xFF00FFu) * (256 - f) + (b & 0xFF00FFu) * f) >> 8 & 0xFF00FFu;
  const uint32_t g = ((a & 0xFF00u) * (256 - f) + (b & 0xFF00u) * f) >> 8 & 0xFF00u;
  return rb | g;
}

// Where the evaluation lands: entries i0 and i1 with the fraction between them.
struct Pick {
  int32_t i0, i1;
  float fraction;
};

// A position above 0 takes precedence and ignores the time; with a position of 0 or less a time
// above 0 decides; with neither, the first entry is used. The gradient must have at least one
// entry, which both Eval functions check. Positions 0, 0.5 and 1 with p = 0.75 give entries 1 and
// 2 at fraction 0.5.
Pick pick(const Gradient& g, float p, float t) {
  if (p > 0) {
    const int32_t n = g.positionCount;
    if (p >= 1 || n <= 1) return {n > 0 ? n - 1 : 0, n > 0 ? n - 1 : 0, 0};
    if (p <= g.positions[0]) return {0, 0, 0};
    for (int32_t i = 1; i < n; ++i) {
      if (p > g.positions[i]) continue;
      const float span = g.positions[i] - g.positions[i - 1];
      // Equal neighbouring positions keep the earlier entry rather than divide by zero.
      if (!(span > 0)) return {i - 1, i - 1, 0};
      return {i - 1, i, (p - g.positions[i - 1]) / span};
    }
    return {n - 1, n - 1, 0};
  }
  if (t > 0) {
    const float last = g.keyTimes[g.keyCount - 1];
    // Time repeats with the last key's time as its period: with a last key at 2, t = 5 is looked
    // up as 1. At an exact multiple the remainder is 0, which gives the first key, not the last.
    if (last > 0) t = std::fmod(t, last);
    if (t <= g.keyTimes[0]) return {g.keyFirst[0], g.keyFirst[0], 0};
    for (int32_t k = 1; k < g.keyCount; ++k) {
      if (t > g.keyTimes[k]) continue;
      const float span = g.keyTimes[k] - g.keyTimes[k - 1];
      if (!(span > 0)) return {g.keyFirst[k - 1], g.keyFirst[k - 1], 0};
      // Between keys just the first entry of each one is blended; further positions within a key
      // play no part.
      return {g.keyFirst[k - 1], g.keyFirst[k], (t - g.keyTimes[k - 1]) / span};
    }
    return {g.keyFirst[g.keyCount - 1], g.keyFirst[g.keyCount - 1], 0};
  }
  return {0, 0, 0};
}

// ---- the parse ----

VfxScript& scratch() { return *GetVfxScript(0); }
// The block in progress sits one past the last finished one, so blockCount must stay below the
// capacity; commit sees to that.
VfxBlock& current() { return scratch().blocks[scratch().blockCount]; }

int32_t resolveBlockName(const char* value) {
  const char* end = value;
  while (*end && *end != ':' && static_cast<unsigned char>(*end) >= 32) ++end;
  char name[kTokenBytes];
  copyToken(name, value, end);
  const uint32_t hash = QxStringHash(name);
  const VfxScript& s = scratch();
  // Searches the finished blocks, so a command can refer just to blocks above it. Names carry over
  // from block to block with the other settings, and the first match is therefore the block the
  // name was first used for.
  for (int32_t i = 0; i < s.blockCount; ++i)
    if (s.blocks[i].nameHash == hash) return i;
  qxcrt::printf("Unable to find named block %s\n", name);
  return -1;
}

void setFlag(uint32_t& flags, uint32_t bit, const char* value) {
  // Tests the lowest bit of the number: "1" and "3" set the flag, while "0", "2" and text that is
  // no number clear it.
  if (std::atoi(value) & 1)
    flags |= bit;
  else
    flags &= ~bit;
}

// Parts that are missing keep their values: "1,2" changes the first two and leaves the third as it
// was.
void readTriple(const char* value, float* out) { std::sscanf(value, "%f,%f,%f", &out[0], &out[1], &out[2]); }

CQxTexture* fileTexture(const char* value) {
  const int32_t n = std::atoi(value);
  const ParseState& ps = g_script.parse;
  // Tested before the addition, so a huge number from the script cannot overflow it. The number
  // counts from the current file's base: if the files before it brought 3 keys, its tex=0 is key
  // 3.
  if (n < 0 || n >= VFX_FILE_RESOURCES) return nullptr;
  const int32_t at = ps.textureBase + n;
  if (at >= ps.textureCount) return nullptr;
  return FindVfxTexture(ps.textureKeys[at]);
}

VfxShaderBinding* fileBinding(const char* value) {
  const int32_t n = std::atoi(value);
  const ParseState& ps = g_script.parse;
  if (n < 0 || n >= VFX_FILE_RESOURCES) return nullptr;
  const int32_t at = ps.shaderBase + n;
  if (at >= ps.shaderCount) return nullptr;
  return FindVfxShaderBinding(ps.shaderKeys[at]);
}

void setRibbonAlpha(RibbonParams& r, int byte, const char* value) {
  const uint32_t before = r.edgeAlpha;
  // Looks at the first character alone, so "0.5" clears the byte just as "0" does; the rest sets
  // it to 255. Bytes 0 to 3 stand for top, bottom, left and right, the order DrawRibbon reads them
  // in.
  if (value[0] == '0')
    r.edgeAlpha &= ~(0xFFu << (byte * 8));
  else
    r.edgeAlpha |= 0xFFu << (byte * 8);
  LogPrint(LOG_SEQUENCER, "SetRibbonAlpha %d(%x) to %c -> %x", byte, before, value[0] ? value[0] : ' ', r.edgeAlpha);
}

bool ribbonKey(const char* key, const char* value) {
  VfxBlock& b = current();
  RibbonParams& r = b.ribbon;
  struct FloatKey {
    const char* name;
    float* field;
  };
  // Keys are compared with case, and the table mixes spellings such as texscroll and borderTop.
  // The pointers lead into the block in progress, so the table is built anew for each call.
  const FloatKey floats[] = {{"w", &r.width},
                             {"h", &r.height},
                             {"random", &r.amplitude[0]},
                             {"rndwobble", &r.amplitude[1]},
                             {"rndwobble2", &r.amplitude[2]},
                             {"randomspeed", &r.speed[0]},
                             {"rndwobblespeed", &r.speed[1]},
                             {"rndwobble2speed", &r.speed[2]},
                             {"randomspread", &r.spread[0]},
                             {"rndwobblespread", &r.spread[1]},
                             {"rndwobble2spread", &r.spread[2]},
                             {"instancerandomness", &r.instanceRandomness},
                             {"texscroll", &r.texScroll},
                             {"borderTop", &r.borderTop},
                             {"borderBottom", &r.borderBottom},
                             {"borderLeft", &r.borderLeft},
                             {"borderRight", &r.borderRight}};
  for (const FloatKey& k : floats)
    if (std::strcmp(key, k.name) == 0) {
      *k.field = static_cast<float>(std::atof(value));
      return true;
    }
  if (std::strcmp(key, "steps") == 0) {
    r.steps = std::atoi(value);
  } else if (std::strcmp(key, "alpha") == 0) {
    // A letter other than A, B and N leaves the mode as it was.
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
    if (c == 'A') r.alphaMode = 2;
    if (c == 'B') r.alphaMode = 1;
    if (c == 'N') r.alphaMode = 0;
  } else if (std::strcmp(key, "alphaTop") == 0) {
    setRibbonAlpha(r, 0, value);
  } else if (std::strcmp(key, "alphaBottom") == 0) {
    setRibbonAlpha(r, 1, value);
  } else if (std::strcmp(key, "alphaLeft") == 0) {
    setRibbonAlpha(r, 2, value);
  } else if (std::strcmp(key, "alphaRight") == 0) {
    setRibbonAlpha(r, 3, value);
  } else if (std::strcmp(key, "flags") == 0) {
    r.ribbonFlags = static_cast<uint32_t>(std::strtoul(value, nullptr, 16));
  } else if (std::strcmp(key, "wgrad") == 0) {
    r.widthGradient = ParseFloatGradient(value);
  } else if (std::strcmp(key, "rndgrad") == 0) {
    r.wobbleGradient = ParseFloatGradient(value);
  } else if (std::strcmp(key, "alphagrad") == 0) {
    r.alphaGradient = ParseFloatGradient(value);
  } else if (std::strcmp(key, "tex") == 0) {
    r.texture0 = fileTexture(value);
  } else if (std::strcmp(key, "tex2") == 0) {
    r.texture1 = fileTexture(value);
  } else if (std::strcmp(key, "shader") == 0) {
    VfxShaderBinding* binding = fileBinding(value);
    r.binding = binding;
    b.binding = binding;
    // The count is taken over at this moment, and commit uses it to place the next block's
    // parameter slots. SHDRPARAM lines for the shader therefore have to come before this one.
    b.paramCount = binding ? binding->paramCount : 0;
  } else {
    return false;
  }
  return true;
}

bool flareKey(const char* key, const char* value) {
  FlareParams& f = current().flare;
  if (std::strcmp(key, "tex") == 0) {
    f.texture0 = fileTexture(value);
  } else if (std::strcmp(key, "tex2") == 0) {
    f.texture1 = fileTexture(value);
  } else if (std::strcmp(key, "shader") == 0) {
    f.binding = fileBinding(value);
  } else if (std::strcmp(key, "size") == 0) {
    f.size = static_cast<float>(std::atof(value));
  } else if (std::strcmp(key, "colour") == 0) {
    // A leading "#" or "@" marks a gradient, whose reference is stored in place of a colour.
    // DrawVfxFlare takes the low 24 bits of this field.
    f.colour = (value[0] == '#' || value[0] == '@') ? ParseColourGradient(value) : ParseVfxColour(value);
  } else if (std::strcmp(key, "alpha") == 0) {
    // The script gives alpha as 0 .. 1, the flare keeps 0 .. 255: 0.5 becomes 127.
    const float a = static_cast<float>(std::atof(value)) * 255.0f;
    f.alpha = static_cast<int32_t>(a < 0 ? 0 : (a > 255 ? 255 : a));
  } else if (std::strcmp(key, "alphaType") == 0) {
    if (value[0] == 'A' || value[0] == 'a')
      f.flags |= FLARE_FLAG_ADDITIVE;
    else
      f.flags &= ~FLARE_FLAG_ADDITIVE;
  } else if (std::strcmp(key, "worldspaceSize") == 0) {
    if (value[0] == '0')
      f.flags &= ~FLARE_FLAG_WORLD_SIZE;
    else
      f.flags |= FLARE_FLAG_WORLD_SIZE;
  } else if (std::strcmp(key, "flickerSpeed") == 0) {
    f.flickerSpeed = static_cast<float>(std::atof(value));
  } else if (std::strcmp(key, "flickerMin") == 0) {
    f.flickerMin = static_cast<float>(std::atof(value));
  } else if (std::strcmp(key, "flickerMax") == 0) {
    f.flickerMax = static_cast<float>(std::atof(value));
  } else if (std::strcmp(key, "flickerRnd") == 0) {
    f.flickerRnd = static_cast<float>(std::atof(value));
  } else if (std::strcmp(key, "alphaGrad") == 0) {
    f.alphaGradient = ParseFloatGradient(value);
  } else {
    return false;
  }
  return true;
}

void parseSetShaderParam(VfxBlock& b, const char* value) {
  // Cleared because the block began as a copy of the one before and may still hold that block's
  // values.
  b.spParam = -1;
  b.spValueCount = 0;
  std::memset(b.spValues, 0, sizeof b.spValues);
  char copy[kTokenBytes];
  copyToken(copy, value, value + std::strlen(value));
  char* tokens[kMaxTokens];
  // The value reads block:parameter=numbers. "fire:glow=0.5,1" gives four tokens, of which the
  // last two are the values. Fewer than three tokens leave spParam at -1.
  const int n = tokenise(copy, ":=,", tokens);
  if (n < 3) {
    qxcrt::printf("Malformed setsp command: %s\n", value);
    return;
  }
  // b.target has to be resolved before this runs, which is why commit looks up the name first. A
  // target of -1 has no binding.
  const VfxShaderBinding* binding =
      b.target >= 0 ? scratch().blocks[b.target].binding : nullptr;
  b.bindingOfTarget = binding;
  b.spParam = FindShaderBindingParam(binding, QxStringHash(tokens[1]));
  b.spValueCount = n - 2;
  // A single word with "@" stores a code in place of a number, to be replaced when the value is
  // used. A word not listed leaves the value 0, with the count still 1.
  if (n == 3 && tokens[2][0] == '@') {
    if (std::strcmp(tokens[2], "@TIME") == 0) b.spValues[0] = EFFECT_VARIABLE_GAME_TIME;
    if (std::strcmp(tokens[2], "@TOD") == 0) b.spValues[0] = EFFECT_VARIABLE_DAY_FRACTION;
    if (std::strcmp(tokens[2], "@RNDINST") == 0) b.spValues[0] = VFX_CODE_RANDOM_PER_INSTANCE;
    if (std::strcmp(tokens[2], "@RND") == 0) b.spValues[0] = EFFECT_VARIABLE_RANDOM;
    return;
  }
  if (b.spValueCount > VFX_SETSP_VALUES) {
    LogPrint(LOG_SEQUENCER, "SETSP values full (%d): %s", VFX_SETSP_VALUES, value);
    b.spValueCount = VFX_SETSP_VALUES;
  }
  for (int i = 0; i < b.spValueCount; ++i) b.spValues[i] = static_cast<float>(std::atof(tokens[2 + i]));
}

// targeted commands begin their value with the name of an earlier block, which commit turns into
// an index.
struct CommandWord {
  const char* keyword;
  int32_t command;
  bool targeted;
};
constexpr CommandWord kCommands[] = {
    {"SHOWGEO", VFX_SHOWGEO, false},       {"SHOWPTC", VFX_SHOWPTC, false},
    {"TIME", VFX_TIME, false},             {"SHOWRIBBON", VFX_SHOWRIBBON, false},
    {"UPDATERIBBON", VFX_UPDATERIBBON, true}, {"STOPRIBBON", VFX_STOPRIBBON, true},
    {"UPDATEPTC", VFX_UPDATEPTC, true},    {"STOPPTC", VFX_STOPPTC, true},
    {"RESTARTPTC", VFX_RESTARTPTC, true},  {"SHOWFLARE", VFX_SHOWFLARE, false},
    {"UPDATEFLARE", VFX_UPDATEFLARE, true}, {"STOPFLARE", VFX_STOPFLARE, true},
    {"SETSP", VFX_SETSP, true},            {"PLAYSOUND", VFX_PLAYSOUND, false},
    {"STOPSOUND", VFX_STOPSOUND, true},
};

void commit(const CommandWord& word, const char* value, float start, float end) {
  VfxScript& s = scratch();
  // One block stays free for the block in progress.
  if (s.blockCount >= s.blockCapacity - 1) {
    if (!g_script.parse.blocksFull)
      LogPrint(LOG_SEQUENCER, "Script blocks full (%d): %s and later commands dropped", s.blockCapacity - 1,
               word.keyword);
    g_script.parse.blocksFull = true;
    return;
  }
  // Settings are already in the block; what belongs to one command alone is overwritten, so that
  // nothing stays from the block it was copied from.
  VfxBlock& b = current();
  b.start = start;
  b.end = end;
  b.command = word.command;
  b.argument = 0;
  b.emitter = 0;
  b.jumpTime = 0;
  b.target = -1;
  b.bindingOfTarget = nullptr;
  switch (word.command) {
    case VFX_SHOWGEO:
      // Scripts count from 1 and the block from 0, so "1" is stored as 0.
      b.argument = heldInt(std::atoll(value) - 1);
      break;
    case VFX_SHOWPTC:
      b.emitter = FindParticleEmitter(value);
      if (b.emitter)
        LogPrint(LOG_SEQUENCER, "Found emitter '%s'", value);
      else if (!IsParticleLoadingDisabled()) {
        // The warning is left out when particle loading is disabled, since the emitter is then
        // expected to be missing.
        char text[kTokenBytes + 32];
        std::snprintf(text, sizeof text, "Unable to find emitter %s", value);
        AddWarningMessage(text);
      }
      break;
    case VFX_TIME:
      b.jumpTime = static_cast<float>(std::atof(value));
      break;
    case VFX_PLAYSOUND: {
      char name[kTokenBytes + 16];
      std::snprintf(name, sizeof name, "PLAYSOUND_%s", value);
      // A sound has two events that differ in the prefix of their names. Both are looked up while
      // the name is at hand, and the block keeps what AddVfxSoundPair returns for the pair.
      const uint32_t play = SoundGetEventId(name);
      std::snprintf(name, sizeof name, "STOPSOUND_%s", value);
      b.argument = AddVfxSoundPair(play, SoundGetEventId(name));
      break;
    }
    default:
      break;
  }
  // Runs before blockCount goes up, so a block cannot target itself.
  if (word.targeted) b.target = resolveBlockName(value);
  if (word.command == VFX_SETSP) parseSetShaderParam(b, value);
  ++s.blockCount;
  VfxBlock& next = s.blocks[s.blockCount];
  // Copying the finished block is what makes settings last. Its parameter slots are already taken,
  // so the next block starts behind them: base 4 with 3 parameters gives base 7.
  next = b;
  next.slotBase = b.slotBase + b.paramCount;
}

bool settingKeyword(const char* keyword, const char* value) {
  VfxBlock& b = current();
  if (std::strcmp(keyword, "NAME") == 0) {
    b.nameHash = QxStringHash(value);
  } else if (std::strcmp(keyword, "SCALE") == 0) {
    b.scale = static_cast<float>(std::atof(value));
  } else if (std::strcmp(keyword, "ROTATE") == 0) {
    b.rotate = static_cast<float>(std::atof(value));
  } else if (std::strcmp(keyword, "ROTATESPEED") == 0) {
    b.rotateSpeed = static_cast<float>(std::atof(value));
  } else if (std::strcmp(keyword, "OFFSET") == 0) {
    readTriple(value, b.offset);
  } else if (std::strcmp(keyword, "ADDOFFSET") == 0) {
    readTriple(value, b.addOffset);
  } else if (std::strcmp(keyword, "BONE") == 0) {
    char copy[kTokenBytes];
    copyToken(copy, value, value + std::strlen(value));
    char* parts[kMaxTokens];
    const int n = tokenise(copy, ":", parts);
    // BONE needs three parts divided by ":"; with fewer the block falls back to bone 0.
    b.bone = 0;
    if (n >= 3) b.bone = ResolveVfxBone(g_script.parse.scriptIndex, parts[0], QxStringHash(parts[1]), parts[2]);
  } else if (std::strcmp(keyword, "STARTTIME") == 0) {
    b.startTime = static_cast<float>(std::atof(value));
  } else if (std::strcmp(keyword, "RANDOM") == 0) {
    setFlag(b.flags, VFX_FLAG_RANDOM, value);
  } else if (std::strcmp(keyword, "LOOP") == 0) {
    setFlag(b.flags, VFX_FLAG_LOOP, value);
  } else if (std::strcmp(keyword, "INFINITE") == 0) {
    setFlag(b.flags, VFX_FLAG_INFINITE, value);
  } else if (std::strcmp(keyword, "WINDMODIFY") == 0) {
    setFlag(b.flags, VFX_FLAG_WINDMODIFY, value);
  } else if (std::strcmp(keyword, "TINT") == 0) {
    b.tint = (value[0] == '#' || value[0] == '@') ? ParseColourGradient(value) : ParseVfxColour(value);
  } else if (std::strcmp(keyword, "TINTSTRENGTH") == 0) {
    b.tintStrength = static_cast<float>(std::atof(value));
  } else if (std::strncmp(keyword, "RIBBON.", 7) == 0) {
    // An unknown name behind the prefix gives false; parseLine then finds no other match either,
    // and the line has no effect.
    return ribbonKey(keyword + 7, value);
  } else if (std::strncmp(keyword, "FLARE.", 6) == 0) {
    return flareKey(keyword + 6, value);
  } else {
    return false;
  }
  return true;
}

bool appendKey(uint32_t* keys, int32_t* count, bool* fullReported, uint32_t key, const char* what) {
  if (*count >= VFX_FILE_RESOURCES) {
    // The flag limits the message to one per parse, as ParseVfxScript clears it at the start.
    if (!*fullReported) LogPrint(LOG_SEQUENCER, "%s lines full (%d): key %x dropped", what, VFX_FILE_RESOURCES, key);
    *fullReported = true;
    return false;
  }
  keys[(*count)++] = key;
  return true;
}

void loadParticleFile(const char* value) {
  if (IsParticleLoadingDisabled()) return;
  char name[kTokenBytes];
  lastComponent(name, value);
  char path[kTokenBytes + 32];
  std::snprintf(path, sizeof path, "/VFX/%s/%s", "Particles", name);
  // The key is the hash of the built path, so two scripts that name the same file through
  // different folders share one particle system.
  const uint32_t key = QxStringHash(path);
  if (!ShouldLoadParticleSystem(key)) return;
  uint32_t size = 0;
  char* data = readWholeFile(path, &size);
  if (!data) {
    char text[sizeof path + 32];
    std::snprintf(text, sizeof text, "Unable to find VFX file %s", path);
    AddWarningMessage(text);
    return;
  }
  LoadParticleSystem(key, reinterpret_cast<const uint8_t*>(data), size);
  // The buffer is freed right after loading, so the particle system must not keep pointers into
  // it.
  qxcrt::free(data);
}

void loadTexture(const char* value) {
  ParseState& ps = g_script.parse;
  // Hashes the value as written, folders included, while the file is found by its last component.
  // Two spellings of one file are therefore loaded as two textures.
  const uint32_t key = QxStringHash(value);
  char name[kTokenBytes];
  lastComponent(name, value);
  char path[kTokenBytes + 32];
  std::snprintf(path, sizeof path, "/VFX/%s/%s", "Textures", name);
  // A texture loaded once serves every later script that names it: scripts keep pointers to it.
  CQxTexture* texture = FindVfxTexture(key);
  // The loaded list frees the textures on reset, so nothing is loaded once it has no room; the
  // line then ends in the warning below.
  if (!texture && g_script.loadedCount < VFX_REGISTRY_ENTRIES) {
    bool read = false;
    texture = LoadTextureFile(path, &read);
    // The loader can hand back a texture without having read the file. That one is dropped, so
    // that it is not registered under this key.
    if (texture && !read) {
      FreeTextureFile(texture);
      texture = nullptr;
    }
    if (texture) g_script.loaded[g_script.loadedCount++] = texture;
  }
  if (!texture) {
    char text[sizeof path + 32];
    std::snprintf(text, sizeof text, "Unable to find VFX file %s", path);
    AddWarningMessage(text);
    // A failed line still takes its place with key 0. Without it the numbers of the TEX lines
    // after it would shift, and blocks would get the wrong textures.
    appendKey(ps.textureKeys, &ps.textureCount, &ps.texturesFull, 0, "TEX");
    return;
  }
  RegisterVfxTexture(key, texture, ps.tag);
  appendKey(ps.textureKeys, &ps.textureCount, &ps.texturesFull, key, "TEX");
}

void addShader(const char* value) {
  ParseState& ps = g_script.parse;
  char name[kTokenBytes];
  lastComponent(name, value);
  // Cuts the extension, since techniques are found by the hash of the bare name.
  if (char* dot = std::strrchr(name, '.')) *dot = 0;
  const uint32_t key = QxStringHash(name);
  // The key is added before the technique is looked up, so an unknown shader still uses up its
  // number and later ones keep theirs.
  if (!appendKey(ps.shaderKeys, &ps.shaderCount, &ps.shadersFull, key, "SHDR")) return;
  const int32_t index = FindShaderTechniqueIndex(key);
  VfxShaderBinding* binding = index >= 0 ? GetShaderTechniqueBinding(index) : nullptr;
  if (binding)
    RegisterVfxShaderBinding(key, binding, 0);
  else
    qxcrt::printf("***ERROR - unable to find shader %s [%s] referenced in VFX file\n", name, value);
}

void addShaderParam(const char* value) {
  char copy[kTokenBytes];
  copyToken(copy, value, value + std::strlen(value));
  char* parts[kMaxTokens];
  // Expects shader:parameter=number, and the shader's SHDR line has to come first, because the
  // binding is looked up in the registry.
  if (tokenise(copy, ":=", parts) < 3) return;
  VfxShaderBinding* binding = FindVfxShaderBinding(QxStringHash(parts[0]));
  if (binding) AddShaderBindingParam(binding, parts[1], std::atoi(parts[2]));
}

bool safeIncludeName(const char* name) {
  return name[0] && !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
}

// Declared ahead because the calls form a circle: parseText calls parseLine, which calls include,
// which calls parseText.
void parseText(const char* text, int depth);

void include(const char* value, int depth) {
  if (!safeIncludeName(value)) {
    LogPrint(LOG_SEQUENCER, "INCLUDE %s refused: a script name holds no folder", value);
    return;
  }
  // Also stops files that include each other. Setting ended makes the files still open stop as
  // well.
  if (depth >= VFX_INCLUDE_DEPTH) {
    qxcrt::printf("NOOO!!! Too many nested includes!!\n");
    g_script.parse.ended = true;
    return;
  }
  char path[kTokenBytes + 32];
  std::snprintf(path, sizeof path, "VFX/Scripts/%s.txt", value);
  char* text = readWholeFile(path, nullptr);
  if (!text) return;
  ParseState& ps = g_script.parse;
  const int32_t textureBase = ps.textureBase, shaderBase = ps.shaderBase;
  // The included file counts its lines from here. Its keys stay in the list after the bases are
  // restored: a file with one TEX line that includes two more finds its own next texture under
  // number 3.
  ps.textureBase = ps.textureCount;
  ps.shaderBase = ps.shaderCount;
  parseText(text, depth + 1);
  ps.textureBase = textureBase;
  ps.shaderBase = shaderBase;
  qxcrt::free(text);
}

// False when the rest of this file is not to be read (ERROR).
bool parseLine(const char* line, const char* lineEnd, int depth) {
  // Lines without "=" are passed over, END among them, so a script has to write it as END=1 or the
  // like.
  const char* equals = static_cast<const char*>(std::memchr(line, '=', static_cast<size_t>(lineEnd - line)));
  if (!equals) return true;
  float start = 0, end = VFX_NEVER;
  const char* keyword = line;
  if (line[0] == '@') {
    // "@1.5-3:SHOWGEO=2" gives the window 1.5 to 3 and the keyword SHOWGEO. "@2:" sets just the
    // start and leaves the end at VFX_NEVER. The colon must stand before the "=", since values may
    // contain colons too. The window is used by command lines; other lines ignore it.
    const char* colon = static_cast<const char*>(std::memchr(line, ':', static_cast<size_t>(equals - line)));
    if (colon) {
      char window[kTokenBytes];
      copyToken(window, line + 1, colon);
      std::sscanf(window, "%f-%f", &start, &end);
      keyword = colon + 1;
    }
  }
  char key[kTokenBytes];
  char value[kTokenBytes];
  copyToken(key, keyword, equals);
  copyToken(value, equals + 1, lineEnd);

  for (const CommandWord& word : kCommands)
    if (std::strcmp(key, word.keyword) == 0) {
      commit(word, value, start, end);
      return true;
    }
  if (settingKeyword(key, value)) return true;
  if (std::strcmp(key, "PTC") == 0) {
    loadParticleFile(value);
  } else if (std::strcmp(key, "TEX") == 0) {
    loadTexture(value);
  } else if (std::strcmp(key, "SHDR") == 0) {
    addShader(value);
  } else if (std::strcmp(key, "SHDRPARAM") == 0) {
    addShaderParam(value);
  } else if (std::strcmp(key, "INCLUDE") == 0) {
    include(value, depth);
  } else if (std::strcmp(key, "ERROR") == 0) {
    AddWarningMessage(value);
    return false;
  } else if (std::strcmp(key, "DEBUG") == 0) {
    SetSequencerDebugLevel(std::atoi(value));
  } else if (std::strcmp(key, "DEBUGDISP") == 0) {
    SetParticleDebugDisplay(std::atoi(value));
  } else if (std::strcmp(key, "END") == 0) {
    // The flag is shared, so END in an included file also ends the files that include it, whereas
    // ERROR stops its own file alone.
    g_script.parse.ended = true;
  }
  return true;
}

void parseText(const char* text, int depth) {
  const char* p = text;
  while (*p && !g_script.parse.ended) {
    const char* lineEnd = p;
    while (*lineEnd && *lineEnd != '\n' && *lineEnd != '\r') ++lineEnd;
    if (!parseLine(p, lineEnd, depth)) return;
    p = lineEnd;
    // Takes a carriage return, a line feed or the pair of both as one line end.
    if (*p == '\r') ++p;
    if (*p == '\n') ++p;
  }
}

}  // namespace

// Gives the first block of a parse its defaults; later blocks start as copies. Target and
// parameter index are -1 because 0 is a valid index, and scale, size and strength are 1 because a
// zero would make the effect vanish.
void ResetVfxBlock(VfxBlock& b) {
  b = VfxBlock{};
  b.end = VFX_NEVER;
  b.scale = 1.0f;
  b.target = -1;
  b.tint = VFX_NO_TINT;
  b.tintStrength = 1.0f;
  b.spParam = -1;
  RibbonParams& r = b.ribbon;
  r.instanceRandomness = 1.0f;
  r.steps = 2;
  r.tint = VFX_NO_TINT;
  r.edgeAlpha = 0xFFFFFFFFu;
  r.widthGradient = r.wobbleGradient = r.alphaGradient = VFX_NO_GRADIENT;
  FlareParams& f = b.flare;
  f.size = 1.0f;
  f.colour = VFX_NO_TINT;
  f.alpha = 255;
  // If halfPeriod is 0, the first flicker step turns this to -1, so the flicker starts at its
  // maximum and falls.
  f.direction = 1.0f;
  f.alphaGradient = VFX_NO_GRADIENT;
}

// ---- loading ----

int32_t ParseVfxScript(uint32_t key, const char* text) {
  if (!text) return 0;
  VfxScript* scratchScript = GetVfxScript(0);
  if (!scratchScript) return 0;
  // Slot 0 is the parser's working copy, so stored scripts begin at 1 and a return of 0 can mean
  // failure.
  const int32_t existing = FindVfxScript(key);
  if (existing >= 1) PrepareVfxScriptReload(existing);
  scratchScript->blockCount = 0;
  ResetVfxBlock(scratchScript->blocks[0]);
  ParseState& ps = g_script.parse;
  ps = ParseState{};
  // BONE lines need the script's index before the script is stored. A known key keeps its own, and
  // a new one uses the current count.
  ps.scriptIndex = existing >= 1 ? existing : GetVfxScriptCount();
  ps.tag = key;
  parseText(text, 0);
  if (scratchScript->blockCount == 0) LogPrint(LOG_SEQUENCER, "PROBLEM - VFX file %x has no blocks", key);
  return StoreVfxScript(key);
}

int32_t LoadVfxScript(const char* path) {
  if (!path) return 0;
  char* text = readWholeFile(path, nullptr);
  if (!text) return 0;
  // The path as given is the script's identity: loading the same spelling again reloads it.
  const int32_t index = ParseVfxScript(QxStringHash(path), text);
  qxcrt::free(text);
  return index;
}

void SetVfxFileReader(VfxFileReader reader) { g_reader = reader; }

// ---- registries ----

bool RegisterVfxTexture(uint32_t key, CQxTexture* texture, uint32_t tag) {
  return registryAdd(g_script.textures, key, texture, tag, "Texture");
}
CQxTexture* FindVfxTexture(uint32_t key) { return static_cast<CQxTexture*>(registryFind(g_script.textures, key)); }
bool RegisterVfxShaderBinding(uint32_t key, VfxShaderBinding* binding, uint32_t tag) {
  return registryAdd(g_script.bindings, key, binding, tag, "Shader binding");
}
VfxShaderBinding* FindVfxShaderBinding(uint32_t key) {
  return static_cast<VfxShaderBinding*>(registryFind(g_script.bindings, key));
}

// The development link's forms: it keeps technique refs and hands them over by name hash.
ShaderTechniqueRef* FindVfxTechnique(uint32_t nameHash) {
  const VfxShaderBinding* binding = FindVfxShaderBinding(nameHash);
  return binding ? binding->technique : nullptr;
}

void RegisterVfxTechnique(uint32_t nameHash, ShaderTechniqueRef* ref) {
  // Bindings over the ref see its new technique; their parameters are looked up again.
  for (int32_t i = 0; i < VFX_BINDING_TECHNIQUES; ++i) {
    VfxShaderBinding* b = GetShaderTechniqueBinding(i);
    if (b && b->technique == ref) RefreshShaderBindingParams(b);
  }
  VfxShaderBinding* binding = FindVfxShaderBinding(nameHash);
  if (binding) {
    binding->technique = ref;
    RefreshShaderBindingParams(binding);
    return;
  }
  if (g_script.extraBindingCount >= VFX_REGISTRY_ENTRIES) return;
  binding = static_cast<VfxShaderBinding*>(qxcrt::calloc(1, sizeof(VfxShaderBinding)));
  if (!binding) return;
  binding->technique = ref;
  // Put on the owning list before it is registered, so resetScripts frees it even if the registry
  // turns out to be full.
  g_script.extraBindings[g_script.extraBindingCount++] = binding;
  RegisterVfxShaderBinding(nameHash, binding, 0);
}

// ---- values ----

uint32_t ParseVfxColour(const char* text) {
  if (!text) return 0;
  // "G" stands for a ground colour with an optional offset, kept as a small negative number: "G"
  // gives -256, "G+5" gives -251 and "G-5" gives -261. Plain colours leave the top byte 0, so the
  // two cannot be mixed up.
  if (text[0] == 'G') {
    long long n = 0;
    if (text[1] == '+' || text[1] == '-') {
      n = std::atoll(text + 2);
      if (text[1] == '-') n = -n;
    }
    return static_cast<uint32_t>(heldInt(n - 256));
  }
  int used = 0;
  return readPlainColour(text, &used);
}

uint32_t ParseColourGradient(const char* text) {
  Gradient* g = newGradient(g_script.colourGradients, &g_script.colourGradientCount,
                            &g_script.colourGradientsFull, "Colour");
  if (!g) return VFX_NO_TINT;
  parseGradient(text, *g, false, [g](const char* p, int32_t at) {
    int used = 0;
    g->colours[at] = readPlainColour(p, &used);
    return used;
  });
  const int32_t index = g_script.colourGradientCount - 1;
  // Gradient 0 becomes -65536 and gradient 1 becomes -65537. Smaller numbers go further down, away
  // from the range IsGroundColourReference accepts.
  return static_cast<uint32_t>(-index - 0x10000);
}

int32_t ParseFloatGradient(const char* text) {
  Gradient* g =
      newGradient(g_script.floatGradients, &g_script.floatGradientCount, &g_script.floatGradientsFull, "Float");
  if (!g) return VFX_NO_GRADIENT;
  parseGradient(text, *g, true, [g](const char* p, int32_t at) {
    int used = 0;
    g->values[at] = readDecimal(p, &used);
    return used;
  });
  return g_script.floatGradientCount - 1;
}

bool IsColourGradientReference(uint32_t word) { return static_cast<int32_t>(word) <= -0x10000; }
bool IsGroundColourReference(uint32_t word) { return word >= 0xFFFF0001u; }

uint32_t EvalColourGradient(uint32_t reference, float p, float t) {
  if (!IsColourGradientReference(reference)) return 0xFFFFFF;
  // Undoes the coding of ParseColourGradient: -65538 gives index 2. It uses 64 bits because the
  // lowest 32-bit number has no positive counterpart.
  const int64_t index = -static_cast<int64_t>(static_cast<int32_t>(reference)) - 0x10000;
  if (index < 0 || index >= g_script.colourGradientCount) return 0xFFFFFF;
  const Gradient& g = *g_script.colourGradients[index];
  if (g.entryCount == 0) return 0xFFFFFF;
  const Pick at = pick(g, p, t);
  return blendColour(g.colours[at.i0], g.colours[at.i1], at.fraction);
}

float EvalFloatGradient(int32_t index, float p, float t) {
  // VFX_NO_GRADIENT and unknown numbers give 1, which leaves a scale or alpha factor unchanged.
  // For "#0:1,#1:0" a position of 0.25 gives 1 + (0 - 1) * 0.25 = 0.75.
  if (index < 0 || index >= g_script.floatGradientCount) return 1.0f;
  const Gradient& g = *g_script.floatGradients[index];
  if (g.entryCount == 0) return 1.0f;
  const Pick at = pick(g, p, t);
  return g.values[at.i0] + (g.values[at.i1] - g.values[at.i0]) * at.fraction;
}

// ---- state a test reads ----

VfxParseView GetVfxParseView() {
  VfxParseView v{};
  v.textureCount = g_script.parse.textureCount;
  v.shaderCount = g_script.parse.shaderCount;
  v.colourGradients = g_script.colourGradientCount;
  v.floatGradients = g_script.floatGradientCount;
  // The sound pairs have no count to ask for here, so they are probed from 0 until one is refused.
  uint32_t play = 0;
  while (GetVfxSoundPair(v.soundPairs, &play, nullptr)) ++v.soundPairs;
  v.textureEntries = registryInUse(g_script.textures);
  v.bindingEntries = registryInUse(g_script.bindings);
  return v;
}
