// The player's companions: "~local/" memory files, the file opener, the log, the touch
// capabilities, the font list and the silent sound renderer.
#include <cstdio>
#include <cstring>

#include "flash/scaleform_player.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/startup.h"
#include "qxcrt/zyr_api.h"

namespace {

constexpr char kLocalPrefix[] = "~local/";
// Must stay equal to the length of kLocalPrefix without its terminator: IsLocal compares this many
// characters, and Add uses it to refuse a path that is only the prefix.
constexpr size_t kLocalPrefixLength = 7;

// State shared by the static functions and by every instance of the companions. The first
// entryCount slots of entries are in use and owned here; currentRenderer is only borrowed, set and
// cleared by the renderer itself.
struct FlashState {
  CQxScaleformMemoryEntry* entries[CQxScaleformMemory::kEntriesMax];
  int32_t entryCount;
  movie::MultitouchInputMode touchMode;
  CQxScaleformSound::Renderer* currentRenderer;
};
FlashState g_flash{};

void ResetFlash() {
  // Must run before the state is overwritten: the entries are heap objects, and clearing the table
  // first would lose the only pointers to them.
  CQxScaleformMemory::Reset();
  g_flash = FlashState{};
}
QX_RESET_HOOK(FlashPlayer, ResetFlash);

bool IsLocal(const char* path) { return path && std::strncmp(path, kLocalPrefix, kLocalPrefixLength) == 0; }

void ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportError(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes in as an argument, so a percent sign that came from a file name or font
  // list is not read as a format again.
  QxCrtErrorShow("%s", text);
  // Stops in an attached debugger at the report; without one, execution simply goes on.
  if (zyrDebugIsDebuggerPresent()) asm volatile("int3");
}

}  // namespace

// ---- Memory files -------------------------------------------------------------------------------

bool CQxScaleformMemory::Add(const char* path, const void* data, int32_t size) {
  // "~local/" alone is refused, while "~local/a", one character longer, is accepted.
  if (!IsLocal(path) || std::strlen(path) <= kLocalPrefixLength) return false;
  CQxScaleformMemoryEntry* entry = Find(path);
  if (!entry) {
    // Only a new path needs a free slot; a path already registered can still be replaced when all
    // 64 are taken.
    if (g_flash.entryCount >= kEntriesMax) return false;
    entry = QxCrtNew<CQxScaleformMemoryEntry>();
    if (!entry) return false;
    entry->name = path;
    // Kept in name order, as lookups by name expect.
    int at = g_flash.entryCount;
    // Shifts greater names up by one to open the gap. With "~local/a" and "~local/c" stored,
    // adding "~local/b" moves c to slot 2, stops at a and leaves slot 1 free.
    while (at > 0 && std::strcmp(g_flash.entries[at - 1]->name.c_str(), path) > 0) {
      g_flash.entries[at] = g_flash.entries[at - 1];
      --at;
    }
    g_flash.entries[at] = entry;
    ++g_flash.entryCount;
  }
  // Reached for new and replaced entries alike. Only the pointer and size are stored, and a
  // replaced entry keeps its open count and last open time.
  entry->data = static_cast<const uint8_t*>(data);
  entry->size = size;
  return true;
}

CQxScaleformMemoryEntry* CQxScaleformMemory::Find(const char* path) {
  if (!path) return nullptr;
  // Compares whole names, prefix included, from the front, so the result does not depend on the
  // sort order. The pointer returned is good until Reset deletes the entry.
  for (int32_t i = 0; i < g_flash.entryCount; ++i)
    if (g_flash.entries[i]->name == path) return g_flash.entries[i];
  return nullptr;
}

void CQxScaleformMemory::Reset() {
  for (int32_t i = 0; i < g_flash.entryCount; ++i) QxCrtDelete(g_flash.entries[i]);
  g_flash.entryCount = 0;
}

CQxScaleformMemory::FileMapFile::FileMapFile(CQxScaleformMemoryEntry& entry)
    : movie::MemoryFile(entry.name.c_str(), entry.data, entry.size) {
  entry.lastOpenTime = static_cast<uint64_t>(zyrTimerGetUST());
  ++entry.openCount;
}

bool CQxScaleformMemory::FileMapFile::Close() {
  // The entry is looked up again by name because Reset may have deleted it since the open.
  // Clearing valid_ afterwards keeps a second Close from lowering the count twice.
  if (valid_)
    if (CQxScaleformMemoryEntry* entry = Find(name_.c_str())) --entry->openCount;
  valid_ = false;
  return false;
}

movie::File* CQxScaleformFileOpener::OpenFile(const char* path, int32_t flags, int32_t mode) {
  // Only paths without the prefix reach the base opener; a "~local/" path with no entry gives null
  // and is not tried on disk.
  if (!IsLocal(path)) return movie::FileOpener::OpenFile(path, flags, mode);
  CQxScaleformMemoryEntry* entry = CQxScaleformMemory::Find(path);
  return entry ? new CQxScaleformMemory::FileMapFile(*entry) : nullptr;
}

int64_t CQxScaleformFileOpener::GetFileModifyTime(const char* path) {
  return IsLocal(path) ? 0 : movie::FileOpener::GetFileModifyTime(path);
}

// ---- Log and touch ------------------------------------------------------------------------------

void CQxScaleformPlayerLog::LogMessageVarg(movie::LogKind, const char* format, va_list args) {
  qxcrt::vprintf(format, args);
}

uint32_t CQxScaleformMultiTouch::GetMaxTouchPoints() const { return zyrPointerGetInt(4) != 0 ? 5 : 1; }

bool CQxScaleformMultiTouch::SetMultitouchInputMode(movie::MultitouchInputMode mode) {
  g_flash.touchMode = mode;
  return true;
}

movie::MultitouchInputMode CQxScaleformMultiTouch::CurrentMode() { return g_flash.touchMode; }

// ---- Font list ----------------------------------------------------------------------------------

int32_t ParseFontListLine(const char* line, char* name, size_t nameSize, char* path, size_t pathSize) {
  if (!line || line[0] != '"') return 0;
  const char* q2 = std::strchr(line + 1, '"');
  if (!q2) return -1;
  const char* q3 = std::strchr(q2 + 1, '"');
  const char* q4 = q3 ? std::strchr(q3 + 1, '"') : nullptr;
  if (!q4) return -1;
  // Copies [from, to) and always terminates it: a 300-character name in a 256-byte buffer keeps
  // its first 255 characters.
  auto copy = [](char* out, size_t size, const char* from, const char* to) {
    if (size == 0) return;
    size_t n = static_cast<size_t>(to - from);
    if (n >= size) n = size - 1;
    std::memcpy(out, from, n);
    out[n] = 0;
  };
  copy(name, nameSize, line + 1, q2);
  copy(path, pathSize, q3 + 1, q4);
  return 1;
}

void LoadFontList(const char* fileName, const char* pathPrefix, movie::FontProviderFile* provider) {
  const zyrFile file = zyrFileOpen(fileName, "r");
  if (!file) return;
  char line[1024];
  int32_t lineNumber = 0;
  bool continuing = false;
  while (zyrFileReadString(line, sizeof line, file)) {
    ++lineNumber;
    // A line past the buffer arrives in pieces; the pieces after the first do not begin a line
    // and, beginning with a quote or not, must not be read as one.
    const size_t length = std::strlen(line);
    // A last line without a newline still counts as whole as long as it is shorter than the 1023
    // characters the buffer can hold.
    const bool whole = length == 0 || line[length - 1] == '\n' || length < sizeof line - 1;
    const bool piece = continuing;
    continuing = !whole;
    if (piece) {
      // Takes back the count for this piece, so that later messages give the line's number in the
      // file.
      --lineNumber;
      continue;
    }
    if (!whole) ReportError("Font list line %d of %s is longer than %d characters; it is cut", lineNumber, fileName,
                            static_cast<int>(sizeof line - 1));
    char name[256], tail[512], path[768];
    const int32_t parsed = ParseFontListLine(line, name, sizeof name, tail, sizeof tail);
    if (parsed == 0) continue;
    if (parsed < 0) {
      ReportError("Couldn't read font names on line %d of %s", lineNumber, fileName);
      continue;
    }
    std::snprintf(path, sizeof path, "%s%s", pathPrefix ? pathPrefix : "", tail);
    // A missing file is only reported; the font is mapped to that path all the same.
    if (!zyrFileCheckExists(path))
      ReportError("Couldn't find font file '%s' specified on line %d of %s", path, lineNumber, fileName);
    if (provider) provider->MapFontToFile(name, 0, path, 0, 0, 1, 24, 24);
  }
  zyrFileClose(file);
}

// ---- Sound --------------------------------------------------------------------------------------

namespace CQxScaleformSound {

Renderer* Renderer::Current() { return g_flash.currentRenderer; }

Renderer::Renderer() {
  if (g_flash.currentRenderer) ReportError("%s", "Creating 2nd sound Renderer object");
  muted_ = false;
  // The system volume counts in 256ths: 128 becomes 0.5.
  masterVolume_ = static_cast<float>(zyrSoundGetInt(0)) / 256.0f;
  g_flash.currentRenderer = this;
}

Renderer::~Renderer() {
  // Set before the call below, which then writes 0 to the system volume.
  muted_ = true;
  SetMasterVolume(masterVolume_);
  // When a second renderer has taken over, destroying the first must leave the newer one current.
  if (g_flash.currentRenderer == this) g_flash.currentRenderer = nullptr;
}

bool Renderer::GetDriverCaps(uint32_t* caps) {
  if (!caps) return false;
  *caps = 0;
  return true;
}

movie::SoundSample* Renderer::CreateSampleFromFile(const char*, bool) {
  ReportError("%s", "Loading sound samples from files not yet supported");
  return nullptr;
}

movie::SoundChannel* Renderer::PlaySample(movie::SoundSample* sample, bool paused) {
  if (!sample || !sample->IsValid()) return nullptr;
  return new Channel(sample, paused);
}

void Renderer::SetMasterVolume(float volume) {
  // The clamped volume is remembered even while muted, when the system gets 0, so unmuting can
  // restore it. Unmuted, 0.5 is written as 128 and 1.5 as 256.
  masterVolume_ = volume < 0 ? 0 : volume > 1 ? 1 : volume;
  zyrSoundSetInt(0, muted_ ? 0 : static_cast<int32_t>(masterVolume_ * 256.0f));
}

void Renderer::Mute(bool mute) {
  muted_ = mute;
  // Writes the unchanged volume again so that the new mute state reaches the system.
  SetMasterVolume(masterVolume_);
}

Channel::Channel(movie::SoundSample* sample, bool paused) : sample_(sample), paused_(paused) {
  // Keeps the sample alive for as long as the channel exists; Stop does not give the reference
  // back, only the destructor does.
  if (sample_) sample_->AddRef();
}

Channel::~Channel() {
  if (sample_) sample_->Release();
}

}  // namespace CQxScaleformSound
