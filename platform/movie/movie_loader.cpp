// The loader with its states, the files it reads, the font map, and the movie definitions it makes.
#include <cstdio>
#include <cstring>

#include "flash/movie.h"
#include "flash/movie_sound.h"
#include "qxcrt/zyr_api.h"

namespace movie {

void Log::LogMessage(LogKind kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogMessageVarg(kind, format, args);
  va_end(args);
}

// Keeps the pointer and makes no copy, so the data has to outlive the file. A null name, null data
// or a size of zero or less leaves the file invalid, and Read then gives nothing.
MemoryFile::MemoryFile(const char* name, const uint8_t* data, int32_t size)
    : name_(name ? name : ""), data_(data), size_(size < 0 ? 0 : size), valid_(name && data && size > 0) {}

// Hands out what is left when more is asked for. With 10 bytes and the position at 8, a request
// for 5 copies 2 and returns 2, and the next request returns 0, which callers take as the end.
int32_t MemoryFile::Read(uint8_t* buffer, int32_t size) {
  if (!valid_ || size <= 0) return 0;
  const int32_t count = size < size_ - position_ ? size : size_ - position_;
  if (count <= 0) return 0;
  std::memcpy(buffer, data_ + position_, static_cast<size_t>(count));
  position_ += count;
  return count;
}

namespace {

// A file read whole into memory it owns.
class BufferFile : public MemoryFile {
 public:
  // The base is built before bytes_ exists, so it gets null data and marks itself invalid; the
  // body then points it at the owned bytes and sets it valid. An empty file opened this way is
  // therefore valid with length 0, unlike a plain MemoryFile.
  BufferFile(const char* name, Vec<uint8_t>&& bytes) : MemoryFile(name, nullptr, 0), bytes_(std::move(bytes)) {
    data_ = bytes_.data();
    size_ = static_cast<int32_t>(bytes_.size());
    valid_ = true;
  }

 private:
  Vec<uint8_t> bytes_;
};

constexpr size_t kOpenedFileMax = kMovieFileMaxBytes * 64;

}  // namespace

// Reads the whole file before returning, so the system handle is closed on each path past the
// open. A file over the cap is refused whole, not cut short. The caller owns the returned
// reference and must release it.
File* FileOpener::OpenFile(const char* path, int32_t flags, int32_t mode) {
  if (!path) return nullptr;
  const zyrFile file = zyrFileOpen(path, "rb");
  if (!file) return nullptr;
  Vec<uint8_t> bytes;
  uint8_t chunk[8192];
  bool tooLong = false;
  while (true) {
    const uint32_t got = zyrFileRead(chunk, 1, sizeof chunk, file);
    if (got == 0) break;
    if (bytes.size() + got > kOpenedFileMax) {
      tooLong = true;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  zyrFileClose(file);
  if (tooLong) return nullptr;
  return new BufferFile(path, std::move(bytes));
}

FontProviderFile::~FontProviderFile() = default;

// Keeps one mapping per font name. A known name is replaced in place, which works even when the
// table is full and keeps its position; that matters because FileFor falls back to the first
// entry.
bool FontProviderFile::MapFontToFile(const char* fontName, uint32_t fontFlags, const char* fileName,
                                     uint32_t faceIndex, int32_t vectorHinting, int32_t rasterHinting,
                                     int32_t maxVectorHintedSize, int32_t maxRasterHintedSize) {
  if (!fontName || !fileName) return false;
  Mapping m{fontName, fileName, fontFlags, faceIndex, vectorHinting, rasterHinting, maxVectorHintedSize,
            maxRasterHintedSize};
  for (Mapping& existing : mappings_)
    if (existing.fontName == fontName) {
      existing = std::move(m);
      return true;
    }
  if (mappings_.size() >= static_cast<size_t>(kMappingsMax)) return false;
  mappings_.push_back(std::move(m));
  return true;
}

// A null or unmapped name gets the file of the first mapping, so text still has a font; null comes
// back only when nothing is mapped. The pointer belongs to the mapping and lasts only until the
// table changes.
const char* FontProviderFile::FileFor(const char* fontName) const {
  if (mappings_.empty()) return nullptr;
  if (fontName)
    for (const Mapping& m : mappings_)
      if (m.fontName == fontName) return m.fileName.c_str();
  return mappings_[0].fileName.c_str();
}

Audio::Audio(SoundRenderer* renderer, float threshold, int32_t buffers, int32_t channels)
    : State(StateKind::Audio), syncThreshold(threshold), maxStreamBuffers(buffers), streamChannels(channels),
      renderer_(renderer) {
  if (renderer_) renderer_->AddRef();
}

Audio::~Audio() {
  if (renderer_) renderer_->Release();
}

MovieDef::MovieDef(MovieDesc&& desc, const char* path, Log* log, FontProviderFile* fonts)
    : desc_(std::move(desc)), path_(path ? path : ""), log_(log, true), fonts_(fonts, true) {}

// With initFirstFrame the first-advance reactions are raised inside this call, before the caller
// holds the movie. Nothing is captured yet.
Movie* MovieDef::CreateInstance(const MemoryParams&, bool initFirstFrame) {
  Movie* movie = new Movie(this);
  if (movie && initFirstFrame) movie->Advance(0, 0, false);
  return movie;
}

Loader::Loader(ZlibSupport* zlib, FileOpener* opener) {
  Set(zlib);
  Set(opener);
}

Loader::~Loader() {
  for (State* s : states_) s->Release();
}

// Holds at most one state of a kind, which is what lets CreateMovie cast the result of GetState by
// its kind. The new state gains its reference before the old one loses its own, so setting the
// same object again cannot destroy it.
void Loader::Set(State* state) {
  if (!state) return;
  state->AddRef();
  for (State*& s : states_)
    if (s->GetStateKind() == state->GetStateKind()) {
      s->Release();
      s = state;
      return;
    }
  states_.push_back(state);
}

State* Loader::GetState(StateKind kind) const {
  for (State* s : states_)
    if (s->GetStateKind() == kind) return s;
  return nullptr;
}

MovieDef* Loader::CreateMovie(const char* path, uint32_t, void*) {
  Log* log = static_cast<Log*>(GetState(StateKind::Log));
  auto* opener = static_cast<FileOpener*>(GetState(StateKind::FileOpener));
  // Cleared first, so the text describes this call and not an earlier one; a null path leaves it
  // empty.
  lastFailure_[0] = 0;
  if (!path) return nullptr;
  File* file = opener ? opener->OpenFile(path, 0, 0) : nullptr;
  if (!file || !file->IsValid()) {
    std::snprintf(lastFailure_, sizeof lastFailure_, "could not be opened");
    if (log) log->LogMessage(LogKind::Error, "Movie file \"%s\" could not be opened\n", path);
    if (file) file->Release();
    return nullptr;
  }
  // One byte more than a file may hold shows a file that is too long.
  const size_t length = static_cast<size_t>(file->GetLength());
  // For a reported length of 100 the buffer holds 101 bytes: the loop reads 100, asks for one
  // more, gets 0 and stops.
  Vec<uint8_t> bytes(length < kMovieFileMaxBytes ? length + 1 : kMovieFileMaxBytes + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    const int32_t n = file->Read(bytes.data() + got, static_cast<int32_t>(bytes.size() - got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  file->Close();
  file->Release();
  MovieDesc desc;
  MovieFileError error;
  if (!ReadMovieFile(bytes.data(), got, &desc, &error)) {
    if (error.line > 0)
      std::snprintf(lastFailure_, sizeof lastFailure_, "refused: line %d: %s", error.line, error.reason);
    else
      std::snprintf(lastFailure_, sizeof lastFailure_, "refused: %s", error.reason);
    if (log) {
      if (error.line > 0)
        log->LogMessage(LogKind::Error, "Movie file \"%s\" refused: line %d: %s\n", path, error.line, error.reason);
      else
        log->LogMessage(LogKind::Error, "Movie file \"%s\" refused: %s\n", path, error.reason);
    }
    return nullptr;
  }
  // The definition takes the log and fonts set at this moment; a later Set on the loader does not
  // change them for it.
  return new MovieDef(std::move(desc), path, log, static_cast<FontProviderFile*>(GetState(StateKind::FontProvider)));
}

}  // namespace movie
