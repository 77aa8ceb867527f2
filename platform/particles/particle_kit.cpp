/*
 * Runs particle effects for a host that holds them by numeric handle, where 0 means none. A
 * container file is opened first, an emitter is then loaded from it into a reference-counted
 * template, and duplicates share that template while keeping particles and settings of their own.
 * PtkEmitterUpdate ages, moves and gives birth to particles; PtkEmitterRender turns them into
 * quads that face the view. A template's frames draw nothing until PtkAtlasBuild has placed them
 * on pages, so a build must follow a load. All of this state sits in one Kit without a lock, so
 * calls must not overlap.
 */
#include "particles/particle_kit.h"

#include <cmath>
#include <cstring>

#include "particles/ptc_file.h"

namespace {

using ptc::Vec;

// Counts the unused slot 0, so nine files fit before the table grows.
constexpr int32_t kFirstFileSlots = 10;
constexpr uint32_t kDefaultDurationMs = 2000;
constexpr uint32_t kSubStepMs = 50;              // long advances are stepped in pieces of this
constexpr uint32_t kLongestAdvanceMs = 600000;   // a longer advance is cut to this
constexpr int32_t kMaxParticlesPerType = 256;    // a type's living particles
constexpr int32_t kDiscSide = 32;                // the generated frame of a type without a picture
constexpr int32_t kLargestFrame = 256;           // frame sides are capped to this
constexpr float kTwoPi = 6.28318530718f;

// ---- shared template data --------------------------------------------------------------------

struct FrameRec : QxCrtAllocated {
  Vec<uint8_t> file;  // the embedded image file, or empty for the generated disc
  int32_t w = kDiscSide, h = kDiscSide;
  // -1 until PtkAtlasBuild places the frame, and again after PtkAtlasForget. Rendering skips a
  // frame in that state.
  int32_t page = -1;
  int32_t x = 0, y = 0;
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  bool wholePage = false;     // a page of an atlas file of its own
  ptc::Name atlasFile;
};

struct PartDef {
  ptc::ParticleSystem system;
  // Runs parallel to system.types: the same index picks a type and its frame. Template's
  // destructor frees the frames.
  Vec<FrameRec*> frames;  // one per particle type
  uint32_t durationMs = kDefaultDurationMs;
};

// What emitters of one load share. It owns its frames through raw pointers, so copying is deleted:
// two copies would free the same frames.
struct Template : QxCrtAllocated {
  int32_t refs = 0;
  // Unique to one load. Copies remember it to tell whether an emitter comes from the same
  // template.
  uint32_t key = 0;
  ptc::Name name;
  Vec<PartDef> parts;
  // How long the last particle can outlive the end of emission; PtkEmitterUpdate adds it to the
  // duration to decide when the emitter is finished.
  uint32_t longestLifeMs = 0;
  Template() = default;
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;
  ~Template() {
    for (PartDef& p : parts)
      for (FrameRec* f : p.frames) delete f;
  }
};

// ---- emitters --------------------------------------------------------------------------------

struct Particle {
  float p[3];
  float v[3];
  float age, life, size, fade;
};

// The changing half of a part, one per PartDef of the template and in the same order.
struct PartState {
  Vec<Vec<Particle>> types;  // living particles per particle type
  Vec<float> owed;           // particles owed to each type's rate, carried between steps
  uint32_t rng = 1;
  // Starts from the file's record and can be overridden per emitter by PtkEmitterSetInfinite.
  bool infinite = false;
};

struct Emitter : QxCrtAllocated {
  // A counted reference, taken in newEmitter and given back by releaseTemplate.
  Template* tpl = nullptr;
  Vec<PartState> parts;
  float pos[3] = {};
  float scale = 1.0f;
  float direction = 0;
  bool options = false;
  bool interpolation = false;
  int32_t mode = 0;
  int32_t user = 0;
  int32_t colourMode = 0;
  uint32_t colour = 0xFFFFFFFFu;
  float strength = 0;
  uint32_t timeMs = 0;
  uint32_t lastTick = 0;
  // Stops births while living particles age out; the emitter is finished once none are left.
  bool interrupted = false;
};

// A snapshot of an emitter's clock and particles. It keeps the template's key instead of a
// reference, so it does not hold the template in memory.
struct Copy : QxCrtAllocated {
  uint32_t key = 0;
  uint32_t timeMs = 0;
  Vec<PartState> parts;
};

struct FileRec : QxCrtAllocated {
  ptc::File file;
  Vec<uint8_t> image;
  ptc::Name name;
};

struct Kit {
  void* manager;
  PtkDeviceSlots* device;
  PtkPlatformSlots* platform;
  int32_t atlasWidth, atlasHeight, atlasSpacing;
  float atlasScale, kitScale;
  int32_t detail;
  uint32_t seed;
  float right[3], up[3];
  Vec<FileRec*> files;  // slot 0 unused
  Vec<Emitter*> emitters;  // slot 0 unused
  Vec<Copy*> copies;       // slot 0 unused
  Vec<Template*> templates;
  Vec<PtkAtlasSlots*> pages;
  bool atlasChanged;
  uint32_t nextKey;
  // Holds a pointer, not a copy, so a text assigned here must outlive its readers.
  const char* lastError;
};

Kit& kit() {
  static Kit k{nullptr, nullptr, nullptr, 1024, 1024, 1, 0.01f, 1.0f, 0, 1u, {1, 0, 0}, {0, 1, 0},
               {}, {}, {}, {}, {}, false, 1u, ""};
  return k;
}

// Advances the state in place. Zero is replaced first, because xorshift maps zero to zero and the
// stream would stay there.
uint32_t nextRandom(uint32_t& state) {
  // xorshift32: a part's own stream, so a seeded part repeats exactly.
  uint32_t x = state ? state : 0x9E3779B9u;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  state = x;
  return x;
}
// Keeps the top 24 bits, which a float holds exactly, so the result runs from 0 to
// 16777215/16777216 and does not round up to 1.
float unitRandom(uint32_t& state) { return static_cast<float>(nextRandom(state) >> 8) * (1.0f / 16777216.0f); }

// A handle is a slot index. Destroyed slots are handed out again, so a handle kept after
// PtkEmitterDestroy may come to name another emitter.
Emitter* emitterOf(uint32_t handle) {
  Kit& k = kit();
  return handle > 0 && handle < k.emitters.size() ? k.emitters[handle] : nullptr;
}
FileRec* fileOf(int32_t handle) {
  Kit& k = kit();
  return handle > 0 && static_cast<size_t>(handle) < k.files.size() ? k.files[static_cast<size_t>(handle)] : nullptr;
}

// The first free slot of a table whose slot 0 is never used.
template <typename T>
size_t freeSlot(Vec<T*>& table) {
  // Slot 0 is filled with null on first use so that handle 0 can mean none; the first object in an
  // empty table gets slot 1.
  if (table.empty()) table.push_back(nullptr);
  for (size_t i = 1; i < table.size(); ++i)
    if (!table[i]) return i;
  table.push_back(nullptr);
  return table.size() - 1;
}

void releaseTemplate(Template* t) {
  // PtkEmitterLoad also comes here when no emitter could be made: the count then goes from 0 to
  // -1, which still deletes the template.
  if (!t || --t->refs > 0) return;
  Kit& k = kit();
  for (size_t i = 0; i < k.templates.size(); ++i)
    if (k.templates[i] == t) {
      k.templates.erase(k.templates.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  delete t;
}

// Sizes both lists to the number of particle types, since stepPart uses one index for the type,
// its particles and its owed count.
PartState freshPart(const PartDef& def, uint32_t seed) {
  PartState s;
  s.types.resize(def.system.types.size());
  s.owed.assign(def.system.types.size(), 0.0f);
  s.rng = seed ? seed : 1u;
  s.infinite = def.system.infinite != 0;
  return s;
}

// Each draw advances the kit's seed, so parts get different streams, yet the same PtkSeed followed
// by the same order of calls gives the same ones.
uint32_t drawSeed() {
  uint32_t& s = kit().seed;
  return nextRandom(s);
}

uint32_t newEmitter(Template* t) {
  Emitter* e = new Emitter();
  if (!e) return 0;
  e->tpl = t;
  ++t->refs;
  for (const PartDef& def : t->parts) e->parts.push_back(freshPart(def, drawSeed()));
  Kit& k = kit();
  // Starts the emitter's own clock now, so the first PtkEmitterOwnStepMs measures from creation.
  if (k.platform && k.platform->tick) e->lastTick = k.platform->tick(k.platform->self);
  const size_t slot = freeSlot(k.emitters);
  k.emitters[slot] = e;
  return static_cast<uint32_t>(slot);
}

// ---- frames --------------------------------------------------------------------------------

int32_t clampSide(uint32_t side) {
  // A frame needs at least one pixel: a side of 0 becomes 1, and 1000 becomes 256.
  if (side < 1) return 1;
  return side > static_cast<uint32_t>(kLargestFrame) ? kLargestFrame : static_cast<int32_t>(side);
}

FrameRec* makeFrame(const ptc::File& f, const ptc::ParticleType& type) {
  FrameRec* frame = new FrameRec();
  if (!frame) return nullptr;
  // A file that names atlas files of its own needs no packing: the frame covers a whole page made
  // from the first of them.
  if (!f.header.atlasFiles.empty()) {
    frame->wholePage = true;
    frame->atlasFile = f.header.atlasFiles[0].name;
    return frame;
  }
  if (type.hasPicture && type.picture.dataLength > 0 && f.image) {
    const uint8_t* data = f.image + type.picture.dataOffset;
    const uint32_t n = type.picture.dataLength;
    // The bytes are copied, so the frame can still be loaded into an atlas after the file is
    // closed or its data dropped.
    frame->file.assign(data, data + n);
    // A PNG says its size in its header; other image kinds take the disc's size.
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Width and height are big-endian at bytes 16 to 19 and 20 to 23, hence the minimum of 24
    // bytes.
    if (n >= 24 && std::memcmp(data, kPng, 8) == 0) {
      const auto be32 = [data](uint32_t at) {
        return static_cast<uint32_t>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
      };
      frame->w = clampSide(be32(16));
      frame->h = clampSide(be32(20));
    }
  }
  return frame;
}

// White, opaque in the middle and fading to nothing at the rim.
void makeDisc(uint8_t* rgba) {
  const float c = (kDiscSide - 1) * 0.5f;
  for (int y = 0; y < kDiscSide; ++y)
    for (int x = 0; x < kDiscSide; ++x) {
      const float dx = (x - c) / c, dy = (y - c) / c;
      const float d = std::sqrt(dx * dx + dy * dy);
      // Alpha is full up to half the radius and then falls in a straight line: at a distance of
      // 0.75 it is 0.5, stored as 128. Corners lie beyond 1 and get 0.
      float a = d >= 1.0f ? 0.0f : (d <= 0.5f ? 1.0f : (1.0f - d) * 2.0f);
      uint8_t* p = rgba + (y * kDiscSide + x) * 4;
      p[0] = p[1] = p[2] = 255;
      p[3] = static_cast<uint8_t>(a * 255.0f + 0.5f);
    }
}

// ---- the simulation (SIMULATION.md) ----------------------------------------------------------

float param(const ptc::ParticleType& t, int which) { return t.Param(which); }

// One step for one part. For each type the living particles are aged and moved first and new ones
// added after, so a newborn stays at its birth place with age 0 until the next step.
void stepPart(Emitter& e, const PartDef& def, PartState& s, float dt, bool emitting) {
  const float scale = e.scale * kit().kitScale;
  const float c = std::cos(e.direction), sn = std::sin(e.direction);
  for (size_t ti = 0; ti < def.system.types.size() && ti < s.types.size(); ++ti) {
    const ptc::ParticleType& type = def.system.types[ti];
    Vec<Particle>& list = s.types[ti];
    // Survivors are moved down in place and keep their order. keep can't pass i, so no unread
    // particle is overwritten.
    size_t keep = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      Particle& p = list[i];
      p.age += dt;
      if (p.age >= p.life) continue;
      for (int a = 0; a < 3; ++a) p.p[a] += p.v[a] * dt;
      list[keep++] = p;
    }
    list.resize(keep);
    if (!emitting) {
      // The fraction is dropped, so emission that starts again begins from zero.
      s.owed[ti] = 0;
      continue;
    }
    const float rate = param(type, ptc::PARAM_RATE);
    // The negated test also turns away NaN. An infinite rate must not pass, since the loop below
    // could not pay it off.
    if (!(rate > 0) || !std::isfinite(rate)) continue;
    // At 30 per second a 50 ms step owes 1.5: one particle is born and 0.5 is carried, so the next
    // step reaches 2.0 and gives two.
    s.owed[ti] += rate * dt;
    while (s.owed[ti] >= 1.0f) {
      s.owed[ti] -= 1.0f;
      // The debt has already been paid at this point, so births over the limit are lost and do not
      // arrive in a burst later.
      if (static_cast<int32_t>(list.size()) >= kMaxParticlesPerType) continue;
      Particle p{};
      const float life = param(type, ptc::PARAM_LIFE);
      // Life is kept above zero because PtkEmitterRender divides by it; an unusable value becomes
      // one second.
      p.life = life > 0 && std::isfinite(life) ? life : 1.0f;
      const float radius = param(type, ptc::PARAM_RADIUS) * scale;
      // The angle is drawn before the distance. Swapping the two draws would change what a given
      // seed produces.
      const float angle = unitRandom(s.rng) * kTwoPi;
      // The square root spreads births evenly over the disc: a quarter of its area lies within
      // half the radius, and a draw of 0.25 gives just that half.
      const float r = radius * std::sqrt(unitRandom(s.rng));
      p.p[0] = e.pos[0] + std::cos(angle) * r;
      p.p[1] = e.pos[1] + std::sin(angle) * r;
      p.p[2] = e.pos[2];
      const float drift = param(type, ptc::PARAM_DRIFT) * scale;
      // Velocity is fixed at birth: drift runs along the emitter's direction in x and y, rise
      // along z. Turning the emitter later does not bend living particles.
      p.v[0] = c * drift;
      p.v[1] = sn * drift;
      p.v[2] = param(type, ptc::PARAM_RISE) * scale;
      p.size = param(type, ptc::PARAM_SIZE) * scale;
      const float fade = param(type, ptc::PARAM_FADE);
      p.fade = fade < 0 ? 0 : (fade > 1 ? 1 : fade);
      list.push_back(p);
    }
  }
}

int32_t particleCount(const Emitter& e) {
  int32_t n = 0;
  for (const PartState& s : e.parts)
    for (const Vec<Particle>& l : s.types) n += static_cast<int32_t>(l.size());
  return n;
}

// The parts play side by side, so the longest one sets the emitter's duration.
uint32_t durationOf(const Emitter& e) {
  uint32_t d = 0;
  for (const PartDef& p : e.tpl->parts) d = p.durationMs > d ? p.durationMs : d;
  return d;
}

// The first part speaks for the whole emitter; PtkEmitterSetInfinite writes all parts alike.
bool infiniteOf(const Emitter& e) { return !e.parts.empty() && e.parts[0].infinite; }

// Strength is a percentage, clamped to 0 to 100. Each byte is blended on its own, alpha included:
// from 0x00 toward 0xFF at 50 gives 128.
uint32_t blendColour(uint32_t base, uint32_t toward, float strength) {
  float t = strength / 100.0f;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float a = static_cast<float>((base >> shift) & 0xFF), b = static_cast<float>((toward >> shift) & 0xFF);
    out |= static_cast<uint32_t>(a + (b - a) * t + 0.5f) << shift;
  }
  return out;
}

}  // namespace

// ---- set-up ----------------------------------------------------------------------------------

void PtkSetHost(void* manager, PtkDeviceSlots* device, PtkPlatformSlots* platform) {
  Kit& k = kit();
  k.manager = manager;
  k.device = device;
  k.platform = platform;
}
void* PtkGetManager() { return kit().manager; }

// A value out of range is replaced by the default, not clamped: a width of 200 becomes 1024. The
// sizes take effect at the next PtkAtlasBuild.
void PtkSetAtlasSettings(int32_t width, int32_t height, int32_t spacing, float atlasScale) {
  Kit& k = kit();
  // A page must hold the largest frame with its spacing; an unusable size keeps the default.
  k.atlasWidth = width >= kLargestFrame + 2 && width <= 8192 ? width : 1024;
  k.atlasHeight = height >= kLargestFrame + 2 && height <= 8192 ? height : 1024;
  k.atlasSpacing = spacing >= 0 && spacing <= 16 ? spacing : 1;
  k.atlasScale = atlasScale;
}
void PtkSetKitScale(float scale) { kit().kitScale = std::isfinite(scale) && scale > 0 ? scale : 1.0f; }
void PtkSetDetail(int32_t value) { kit().detail = value; }
void PtkSeed(uint32_t seed) { kit().seed = seed ? seed : 1u; }

// Reads elements 0, 4, 8 as the view's right axis and 1, 5, 9 as its up axis, so at least ten
// floats must be readable.
void PtkSetView(const float* m) {
  if (!m) return;
  Kit& k = kit();
  for (int i = 0; i < 3; ++i) {
    k.right[i] = m[i * 4 + 0];
    k.up[i] = m[i * 4 + 1];
  }
}

void PtkShutdown() {
  Kit& k = kit();
  for (Emitter*& e : k.emitters) {
    // The template is released while the emitter still exists, since the pointer is read from it.
    // The last release also takes the template off the list, so the later loop does not delete it
    // again.
    if (e) releaseTemplate(e->tpl);
    delete e;
    e = nullptr;
  }
  for (Copy*& c : k.copies) {
    delete c;
    c = nullptr;
  }
  for (FileRec*& f : k.files) {
    delete f;
    f = nullptr;
  }
  for (Template* t : k.templates) delete t;
  // Swapping with an empty list gives the storage back as well. Pages are only forgotten here, not
  // destroyed. nextKey is left alone, so keys from before the shutdown do not come round again.
  Vec<FileRec*>().swap(k.files);
  Vec<Emitter*>().swap(k.emitters);
  Vec<Copy*>().swap(k.copies);
  Vec<Template*>().swap(k.templates);
  Vec<PtkAtlasSlots*>().swap(k.pages);
  k.atlasChanged = false;
  k.lastError = "";
}

// ---- files -----------------------------------------------------------------------------------

int32_t PtkFileOpen(const uint8_t* data, uint32_t size, const char* name, int32_t* handle) {
  Kit& k = kit();
  if (handle) *handle = 0;
  FileRec* rec = new FileRec();
  if (!rec) return ptc::kRefusedStream;
  // The file is parsed from this copy, so the caller may free its buffer after the call.
  if (data && size) rec->image.assign(data, data + size);
  const char* why = nullptr;
  const int32_t result = ptc::ReadContainer(rec->file, rec->image.data(), static_cast<uint32_t>(rec->image.size()), &why);
  if (result != ptc::kOpened) {
    k.lastError = why ? why : "refused";
    delete rec;
    return result;
  }
  // One identity can be open once. The check has to wait until the container is read, because the
  // identity comes from it.
  for (FileRec* other : k.files)
    if (other && other->file.identity == rec->file.identity) {
      k.lastError = "a file with the same identity is open";
      delete rec;
      return ptc::kRefusedStream;
    }
  rec->name.Set(name ? name : "");
  if (k.files.empty()) k.files.resize(kFirstFileSlots, nullptr);
  size_t slot = 0;
  for (size_t i = 1; i < k.files.size() && !slot; ++i)
    if (!k.files[i]) slot = i;
  if (!slot) {
    // Full: the table grows by a quarter.
    slot = k.files.size();
    // The old size becomes the new file's slot: a full table of 10 gives slot 10 and grows to 13.
    k.files.resize(k.files.size() + k.files.size() / 4 + 1, nullptr);
  }
  k.files[slot] = rec;
  if (handle) *handle = static_cast<int32_t>(slot);
  return ptc::kOpened;
}

// Emitters already loaded go on working, since they refer to their template and not to the file.
void PtkFileClose(int32_t file) {
  FileRec* f = fileOf(file);
  if (!f) return;
  delete f;
  kit().files[static_cast<size_t>(file)] = nullptr;
}

void PtkFileDropData(int32_t file) {
  FileRec* f = fileOf(file);
  if (!f) return;
  Vec<uint8_t>().swap(f->image);
  // The image pointer and size are cleared along with the bytes, or they would refer to freed
  // memory. The folder tree and name remain, while PtkEmitterLoad refuses the file from now on.
  f->file.image = nullptr;
  f->file.size = 0;
  f->file.pictureSection.clear();
}

const char* PtkFileName(int32_t file) {
  FileRec* f = fileOf(file);
  return f ? f->name.text : "";
}
bool PtkFileFlagB(int32_t file) {
  FileRec* f = fileOf(file);
  return f && f->file.header.flagB != 0;
}
int32_t PtkFileAtlasFileCount(int32_t file) {
  FileRec* f = fileOf(file);
  return f ? static_cast<int32_t>(f->file.header.atlasFiles.size()) : 0;
}
int32_t PtkFileFirst() { return PtkFileNext(0); }
int32_t PtkFileNext(int32_t file) {
  Kit& k = kit();
  // Skips closed slots, and 0 marks the end. A negative start counts as the beginning.
  for (size_t i = file < 0 ? 1 : static_cast<size_t>(file) + 1; i < k.files.size(); ++i)
    if (k.files[i]) return static_cast<int32_t>(i);
  return 0;
}

bool PtkFolderEntry(int32_t file, int32_t index, PtkEntry* out) {
  FileRec* f = fileOf(file);
  if (!f || !out || index < 0 || f->file.nodes.empty()) return false;
  const ptc::DirNode& folder = f->file.nodes[static_cast<size_t>(f->file.current)];
  if (static_cast<size_t>(index) >= folder.children.size()) return false;
  const ptc::DirNode& n = f->file.nodes[static_cast<size_t>(folder.children[static_cast<size_t>(index)])];
  // Points into the file's own tree, so the caller must not use it after the file is closed.
  out->name = n.name.text;
  out->folder = n.folder;
  out->group = n.folder && n.groupFlag != 0;
  return true;
}

bool PtkFolderChange(int32_t file, const char* path) {
  FileRec* f = fileOf(file);
  if (!f || !path) return false;
  // An empty path succeeds and stays in the current folder. A path that leads to no folder fails
  // and leaves it unchanged.
  if (!*path) return true;
  const int32_t node = ptc::ResolvePath(f->file, path);
  if (node < 0 || !f->file.nodes[static_cast<size_t>(node)].folder) return false;
  f->file.current = node;
  return true;
}

const char* PtkLastError() { return kit().lastError; }

// Loads one emitter entry, or a folder as a group in which each emitter directly inside becomes a
// part. The template joins the kit's list only when complete, so a failure before that can simply
// delete it.
uint32_t PtkEmitterLoad(int32_t file, const char* path) {
  Kit& k = kit();
  FileRec* f = fileOf(file);
  if (!f || !path) return 0;
  if (!f->file.image) {
    k.lastError = "the file's data was dropped";
    return 0;
  }
  const int32_t node = ptc::ResolvePath(f->file, path);
  if (node < 0) {
    k.lastError = "no such emitter";
    return 0;
  }
  const ptc::DirNode& n = f->file.nodes[static_cast<size_t>(node)];
  Vec<int32_t> entries;
  if (n.folder) {
    if (!ptc::ReadFolderAt(f->file, n.itemOffset)) {
      k.lastError = "the folder record is refused";
      return 0;
    }
    // Subfolders are left out, so a group made up of nothing but folders is refused just below.
    for (int32_t child : n.children)
      if (!f->file.nodes[static_cast<size_t>(child)].folder) entries.push_back(child);
  } else {
    entries.push_back(node);
  }
  if (entries.empty()) {
    k.lastError = "the group holds no emitter";
    return 0;
  }
  Template* t = new Template();
  if (!t) return 0;
  t->name = n.name;
  for (int32_t entry : entries) {
    t->parts.emplace_back();
    // This reference holds because nothing is added to parts until the next entry.
    PartDef& part = t->parts.back();
    if (!ptc::ReadParticleSystemAt(f->file, f->file.nodes[static_cast<size_t>(entry)].itemOffset, part.system)) {
      k.lastError = "the emitter record is refused";
      delete t;
      return 0;
    }
    // A lifetime of 0 or less leaves the default of 2000 ms.
    if (part.system.lifetimeMs > 0) part.durationMs = static_cast<uint32_t>(part.system.lifetimeMs);
    for (const ptc::ParticleType& type : part.system.types) {
      part.frames.push_back(makeFrame(f->file, type));
      if (!part.frames.back()) {
        delete t;
        return 0;
      }
      const float life = type.Param(ptc::PARAM_LIFE);
      // Seconds to milliseconds, so 2.5 gives 2500. The cap of one day keeps the result within 32
      // bits, and an unusable life counts as one second, as in stepPart.
      const float lifeMs = life > 0 && std::isfinite(life) ? std::fmin(life, 86400.0f) * 1000.0f : 1000.0f;
      if (lifeMs > static_cast<float>(t->longestLifeMs)) t->longestLifeMs = static_cast<uint32_t>(lifeMs);
    }
  }
  // An emitter entry is known by its record's name; a group by its folder's.
  if (!n.folder && t->parts[0].system.name.text[0]) t->name = t->parts[0].system.name;
  t->key = k.nextKey++;
  k.templates.push_back(t);
  // Existing pages lack the new frames, so the host is told to rebuild. Without pages there is
  // nothing out of date.
  if (!k.pages.empty()) k.atlasChanged = true;
  const uint32_t e = newEmitter(t);
  if (!e) releaseTemplate(t);
  return e;
}

// ---- emitters --------------------------------------------------------------------------------

uint32_t PtkEmitterDuplicate(uint32_t emitter) {
  Emitter* from = emitterOf(emitter);
  if (!from) return 0;
  const uint32_t h = newEmitter(from->tpl);  // holds its own reference to the template
  Emitter* e = emitterOf(h);
  if (!e) return 0;
  // Everything but the parts' random streams, which each duplicate draws afresh.
  Vec<uint32_t> seeds;
  // The streams are saved before the whole emitter is assigned over and put back after it. Both
  // share one template, so the assignment leaves the reference count right.
  for (const PartState& s : e->parts) seeds.push_back(s.rng);
  *e = *from;
  for (size_t i = 0; i < e->parts.size() && i < seeds.size(); ++i) e->parts[i].rng = seeds[i];
  return h;
}

void PtkEmitterDestroy(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  if (!e) return;
  releaseTemplate(e->tpl);
  delete e;
  kit().emitters[emitter] = nullptr;
}

bool PtkEmitterExists(uint32_t emitter) { return emitterOf(emitter) != nullptr; }
const char* PtkEmitterName(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  return e ? e->tpl->name.text : "";
}
uint32_t PtkEmitterKey(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  return e ? e->tpl->key : 0;
}
int32_t PtkEmitterPartCount(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  return e ? static_cast<int32_t>(e->parts.size()) : 0;
}
void PtkEmitterSeedPart(uint32_t emitter, int32_t part, uint32_t seed) {
  Emitter* e = emitterOf(emitter);
  if (e && part >= 0 && static_cast<size_t>(part) < e->parts.size()) e->parts[static_cast<size_t>(part)].rng = seed ? seed : 1u;
}

void PtkEmitterSetPosition(uint32_t emitter, const float* position) {
  Emitter* e = emitterOf(emitter);
  if (!e || !position) return;
  // Axes are checked one by one, so a NaN or infinity keeps the old value of that axis alone.
  // Particles already born stay where they are.
  for (int i = 0; i < 3; ++i)
    if (std::isfinite(position[i])) e->pos[i] = position[i];
}
void PtkEmitterGetPosition(uint32_t emitter, float* position) {
  Emitter* e = emitterOf(emitter);
  if (!position) return;
  for (int i = 0; i < 3; ++i) position[i] = e ? e->pos[i] : 0.0f;
}
// Affects later births; size and speed of living particles were fixed when they were born.
void PtkEmitterSetScale(uint32_t emitter, float scale) {
  Emitter* e = emitterOf(emitter);
  if (e && std::isfinite(scale)) e->scale = scale;
}
float PtkEmitterGetScale(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  return e ? e->scale : 0.0f;
}
void PtkEmitterSetDirection(uint32_t emitter, float angle) {
  Emitter* e = emitterOf(emitter);
  if (e && std::isfinite(angle)) e->direction = angle;
}
float PtkEmitterGetDirection(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  return e ? e->direction : 0.0f;
}
void PtkEmitterSetOptions(uint32_t emitter, bool on) {
  if (Emitter* e = emitterOf(emitter)) e->options = on;
}
bool PtkEmitterGetOptions(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  return e && e->options;
}
void PtkEmitterSetInterpolation(uint32_t emitter, bool on) {
  if (Emitter* e = emitterOf(emitter)) e->interpolation = on;
}
void PtkEmitterSetInfinite(uint32_t emitter, bool on) {
  if (Emitter* e = emitterOf(emitter))
    for (PartState& s : e->parts) s.infinite = on;
}
bool PtkEmitterGetInfinite(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  return e && infiniteOf(*e);
}
void PtkEmitterSetMode(uint32_t emitter, int32_t mode) {
  if (Emitter* e = emitterOf(emitter)) e->mode = mode;
}
bool PtkEmitterUsesHostStep(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  return e && e->mode == 1;
}
uint32_t PtkEmitterOwnStepMs(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  Kit& k = kit();
  if (!e || !k.platform || !k.platform->tick) return 0;
  const uint32_t now = k.platform->tick(k.platform->self);
  // Unsigned subtraction stays right when the tick wraps: from 0xFFFFFFF0 to 0x10 is 32. Asking
  // does not restart the count; PtkEmitterUpdate does.
  const uint32_t step = now - e->lastTick;
  return step;
}
void PtkEmitterSetUser(uint32_t emitter, int32_t value) {
  if (Emitter* e = emitterOf(emitter)) e->user = value;
}
int32_t PtkEmitterGetUser(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  return e ? e->user : 0;
}
void PtkEmitterSetColour(uint32_t emitter, int32_t mode, uint32_t colour, float strength) {
  Emitter* e = emitterOf(emitter);
  if (!e) return;
  e->colourMode = mode;
  e->colour = colour;
  e->strength = std::isfinite(strength) ? strength : 0.0f;
}
uint32_t PtkEmitterBaseColour(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  if (!e || e->tpl->parts.empty()) return 0;
  const uint32_t c = e->tpl->parts[0].system.colour;
  return c ? c : 0xFFFFFFFFu;
}

// Returns false when the emitter has finished or does not exist. A finished emitter is not
// destroyed; that is left to the caller.
bool PtkEmitterUpdate(uint32_t emitter, uint32_t ms) {
  Emitter* e = emitterOf(emitter);
  if (!e) return false;
  Kit& k = kit();
  if (k.platform && k.platform->tick) e->lastTick = k.platform->tick(k.platform->self);
  // At most 12000 steps of 50 ms are run in one call.
  uint32_t left = ms > kLongestAdvanceMs ? kLongestAdvanceMs : ms;
  while (left > 0) {
    // An advance of 120 ms runs as 50, 50 and 20.
    const uint32_t step = left > kSubStepMs ? kSubStepMs : left;
    for (size_t i = 0; i < e->parts.size() && i < e->tpl->parts.size(); ++i) {
      const PartDef& def = e->tpl->parts[i];
      PartState& s = e->parts[i];
      // Judged per part at the start of a step, so a step that begins just before the part's end
      // still emits for its full length.
      const bool emitting = !e->interrupted && (s.infinite || e->timeMs < def.durationMs);
      stepPart(*e, def, s, static_cast<float>(step) * 0.001f, emitting);
    }
    e->timeMs += step;
    left -= step;
  }
  if (e->interrupted && particleCount(*e) == 0) return false;
  // With a duration of 2000 ms and a longest life of 1500 ms the emitter finishes at 3500. The sum
  // is made in 64 bits so that it can't wrap.
  if (!infiniteOf(*e) && static_cast<uint64_t>(e->timeMs) >= static_cast<uint64_t>(durationOf(*e)) + e->tpl->longestLifeMs)
    return false;
  return true;
}

// Removes particles and owed births but leaves the clock and the interruption as they are, so an
// emitter still within its duration emits again at the next update.
void PtkEmitterStop(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  if (!e) return;
  for (PartState& s : e->parts) {
    for (Vec<Particle>& l : s.types) l.clear();
    for (float& o : s.owed) o = 0;
  }
}
void PtkEmitterInterrupt(uint32_t emitter, bool on) {
  if (Emitter* e = emitterOf(emitter)) e->interrupted = on;
}
bool PtkEmitterInterrupted(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  return e && e->interrupted;
}
void PtkEmitterRestart(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  if (!e) return;
  // Stop does not rewind the random streams, so a second run differs from the first unless the
  // parts are seeded again.
  PtkEmitterStop(emitter);
  e->timeMs = 0;
  e->interrupted = false;
}
bool PtkEmitterShowing(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  return e && particleCount(*e) > 0;
}
int32_t PtkEmitterParticleCount(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  return e ? particleCount(*e) : 0;
}
uint32_t PtkEmitterTimeMs(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  return e ? e->timeMs : 0;
}
uint32_t PtkEmitterDurationMs(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  return e ? durationOf(*e) : 0;
}
bool PtkEmitterInAtlas(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  if (!e) return false;
  // One unplaced frame is enough for false; a template without frames counts as placed.
  for (const PartDef& p : e->tpl->parts)
    for (const FrameRec* f : p.frames)
      if (f->page < 0) return false;
  return true;
}

int32_t PtkEmitterRender(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  Kit& k = kit();
  if (!e) return 0;
  int32_t drawn = 0;
  for (size_t pi = 0; pi < e->parts.size() && pi < e->tpl->parts.size(); ++pi) {
    const PartDef& def = e->tpl->parts[pi];
    const PartState& s = e->parts[pi];
    uint32_t colour = def.system.colour ? def.system.colour : 0xFFFFFFFFu;
    if (e->colourMode == 1) colour = blendColour(colour, e->colour, e->strength);
    for (size_t ti = 0; ti < s.types.size() && ti < def.frames.size(); ++ti) {
      const Vec<Particle>& list = s.types[ti];
      const FrameRec& frame = *def.frames[ti];
      // The range test also covers a page number left from an earlier build after the page list
      // was cleared.
      if (list.empty() || frame.page < 0 || static_cast<size_t>(frame.page) >= k.pages.size()) continue;
      PtkAtlasSlots* page = k.pages[static_cast<size_t>(frame.page)];
      const int32_t n = static_cast<int32_t>(list.size());
      page->bind(page->self);
      // The page is told the number of quads beforehand, so the loop must add exactly one per
      // particle before endPortion.
      page->beginPortion(page->self, n);
      page->selectBlend(page->self, def.system.types[ti].additive ? 1 : 0);
      for (const Particle& p : list) {
        const float h = p.size * 0.5f;
        float alpha = 1.0f;
        if (p.fade > 0) {
          // The share of life still left. With a fade of 0.25, alpha stays 1 until a quarter is
          // left, then falls: at 0.1 left it is 0.4.
          const float left = 1.0f - p.age / p.life;
          alpha = left >= p.fade ? 1.0f : left / p.fade;
        }
        const uint32_t a = static_cast<uint32_t>(((colour >> 24) & 0xFF) * alpha + 0.5f);
        PtkQuad q;
        // 0x00BBGGRR with alpha on top in, 0xAARRGGBB out.
        q.colour = a << 24 | (colour & 0xFF) << 16 | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
        const float sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
        // Corners run bottom left, bottom right, top right, top left. The bottom ones take v1
        // because v grows downwards from the frame's top.
        const float us[4] = {frame.u0, frame.u1, frame.u1, frame.u0}, vs[4] = {frame.v1, frame.v1, frame.v0, frame.v0};
        for (int c = 0; c < 4; ++c) {
          PtkVertex& v = q.corners[c];
          // Corners are offset along the view's right and up axes by half the size, so the quad
          // faces the viewer with a side equal to the particle's size.
          v.x = p.p[0] + (k.right[0] * sx[c] + k.up[0] * sy[c]) * h;
          v.y = p.p[1] + (k.right[1] * sx[c] + k.up[1] * sy[c]) * h;
          v.z = p.p[2] + (k.right[2] * sx[c] + k.up[2] * sy[c]) * h;
          v.u = us[c];
          v.v = vs[c];
        }
        page->addQuad(page->self, &q);
      }
      page->endPortion(page->self);
      drawn += n;
    }
  }
  return drawn;
}

// ---- copies ----------------------------------------------------------------------------------

uint32_t PtkCopyCreate(uint32_t emitter) {
  Emitter* e = emitterOf(emitter);
  if (!e) return 0;
  Copy* c = new Copy();
  if (!c) return 0;
  c->key = e->tpl->key;
  c->timeMs = e->timeMs;
  c->parts = e->parts;
  Kit& k = kit();
  const size_t slot = freeSlot(k.copies);
  k.copies[slot] = c;
  return static_cast<uint32_t>(slot);
}

bool PtkCopyRestore(uint32_t copy, uint32_t emitter) {
  Kit& k = kit();
  Emitter* e = emitterOf(emitter);
  Copy* c = copy > 0 && copy < k.copies.size() ? k.copies[copy] : nullptr;
  // Duplicates share a key, so a copy taken from one can be restored to another; an emitter from a
  // separate load is refused even for the same entry.
  if (!e || !c || c->key != e->tpl->key || c->parts.size() != e->parts.size()) return false;
  e->timeMs = c->timeMs;
  e->interrupted = false;
  for (size_t i = 0; i < e->parts.size(); ++i) {
    // The random stream and the infinite setting stay the emitter's own, so births after a restore
    // need not repeat those that followed the copy.
    const uint32_t rng = e->parts[i].rng;
    const bool infinite = e->parts[i].infinite;
    e->parts[i] = c->parts[i];
    e->parts[i].rng = rng;
    e->parts[i].infinite = infinite;
  }
  return true;
}

void PtkCopyDestroy(uint32_t copy) {
  Kit& k = kit();
  if (copy == 0 || copy >= k.copies.size()) return;
  delete k.copies[copy];
  k.copies[copy] = nullptr;
}

// ---- atlas -----------------------------------------------------------------------------------

int32_t PtkAtlasBuild() {
  Kit& k = kit();
  k.pages.clear();
  k.atlasChanged = false;
  if (!k.device || !k.device->createAtlas) return 0;
  // Shelves: frames in load order, left to right, a new shelf below when a row is full and a new
  // page when a shelf does not fit.
  const int32_t W = k.atlasWidth, H = k.atlasHeight, gap = k.atlasSpacing;
  // Page -1 makes the first frame open a page. With a width of 1024 and spacing 1, frames of 256
  // start at x 1, 258 and 515; a fourth would end past the edge, so it starts a shelf at y 258.
  int32_t page = -1, x = gap, y = gap, shelf = 0;
  Vec<FrameRec*> placed;
  for (Template* t : k.templates)
    for (PartDef& p : t->parts)
      for (FrameRec* f : p.frames) {
        f->page = -1;
        if (f->wholePage) {
          PtkAtlasSlots* s = k.device->createAtlas(k.device->self, W, H, f->atlasFile.text);
          if (!s) continue;
          k.pages.push_back(s);
          f->page = static_cast<int32_t>(k.pages.size()) - 1;
          f->u0 = f->v0 = 0;
          f->u1 = f->v1 = 1;
          continue;
        }
        if (page < 0 || x + f->w + gap > W) {
          x = gap;
          y += shelf + gap;
          shelf = 0;
        }
        if (page < 0 || y + f->h + gap > H) {
          PtkAtlasSlots* s = k.device->createAtlas(k.device->self, W, H, nullptr);
          // The frame keeps page -1 and is not drawn, while later frames are still tried.
          if (!s) continue;
          k.pages.push_back(s);
          page = static_cast<int32_t>(k.pages.size()) - 1;
          x = y = gap;
          shelf = 0;
        }
        f->page = page;
        f->x = x;
        f->y = y;
        f->u0 = static_cast<float>(x) / static_cast<float>(W);
        f->v0 = static_cast<float>(y) / static_cast<float>(H);
        f->u1 = static_cast<float>(x + f->w) / static_cast<float>(W);
        f->v1 = static_cast<float>(y + f->h) / static_cast<float>(H);
        x += f->w + gap;
        shelf = f->h > shelf ? f->h : shelf;
        // Loading waits until the layout is done. Whole-page frames are not listed, since their
        // page was created from its file.
        placed.push_back(f);
      }
  uint8_t disc[kDiscSide * kDiscSide * 4];
  makeDisc(disc);
  for (FrameRec* f : placed) {
    PtkAtlasSlots* s = k.pages[static_cast<size_t>(f->page)];
    PtkFrameImage image{};
    if (!f->file.empty()) {
      image.fileData = f->file.data();
      image.fileSize = static_cast<uint32_t>(f->file.size());
    } else {
      image.rgba = disc;
      image.width = image.height = kDiscSide;
    }
    s->loadFrame(s->self, f->x, f->y, f->w, f->h, &image);
  }
  return static_cast<int32_t>(k.pages.size());
}

int32_t PtkAtlasPageCount() { return static_cast<int32_t>(kit().pages.size()); }
PtkAtlasSlots* PtkAtlasPage(int32_t index) {
  Kit& k = kit();
  return index >= 0 && static_cast<size_t>(index) < k.pages.size() ? k.pages[static_cast<size_t>(index)] : nullptr;
}
void PtkAtlasForget() {
  Kit& k = kit();
  // Drops the page list without destroying the pages. The frames must be reset too, or
  // PtkEmitterInAtlas would still report them as placed.
  k.pages.clear();
  for (Template* t : k.templates)
    for (PartDef& p : t->parts)
      for (FrameRec* f : p.frames) f->page = -1;
}
// Reading clears the flag, so one change is reported once.
bool PtkAtlasTakeChanged() {
  Kit& k = kit();
  const bool changed = k.atlasChanged;
  k.atlasChanged = false;
  return changed;
}
