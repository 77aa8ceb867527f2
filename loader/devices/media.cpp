// The media player class, its back end of our own, the format readers and the shared services of
// audio and video.
#include "media.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "audio.h"
#include "callbacks.h"
#include "clib.h"
#include "entries.h"
#include "environment.h"
#include "paths.h"
#include "sound.h"
#include "timers.h"
#include "video.h"

namespace {

// The casts come before the shifts because a byte promotes to signed int, where a value of 0x80 or
// more shifted by 24 would not fit.
inline uint32_t be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline uint64_t be64(const uint8_t* p) { return (static_cast<uint64_t>(be32(p)) << 32) | be32(p + 4); }
inline uint32_t le32(const uint8_t* p) {
  return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// ---- the MP4 box walk ----------------------------------------------------------------------------------

struct Walk {
  // One Walk is passed by reference through the whole recursion, so what one box finds (the
  // container kind, say) is there for the boxes read after it.
  MediaSource& source;
  MediaProbe& probe;
  int depth;
};

// Only these boxes are descended into. Others are either read by a reader of their own or stepped
// over by their size.
bool isContainerBox(const uint8_t* type) {
  static const char* const kBoxes[] = {"moov", "trak", "mdia", "minf", "stbl"};
  for (const char* box : kBoxes)
    if (std::memcmp(type, box, 4) == 0) return true;
  return false;
}

// Each recognised brand overwrites the one before, so the last one decides: "isom" followed by
// "3gp4" ends as KIND_3GPP. Unknown brands change nothing.
void readBrands(Walk& w, int64_t start, int64_t end) {
  uint8_t brand[4];
  for (int64_t at = start; at + 4 <= end; at += 4) {
    if (w.source.readAt(at, brand, 4) != 4) return;
    if (brand[0] == '3' && brand[1] == 'g') {
      w.probe.container = KIND_3GPP;
    } else if (!std::memcmp(brand, "mp42", 4) || !std::memcmp(brand, "mp41", 4) || !std::memcmp(brand, "isom", 4) ||
               !std::memcmp(brand, "iso2", 4) || (brand[0] == 'q' && brand[1] == 't')) {
      w.probe.container = KIND_MP4;
    }
  }
}

void readSampleEntry(Walk& w, int64_t start, int64_t end) {
  uint8_t header[8];
  if (start + 8 > end || w.source.readAt(start, header, 8) != 8) return;
  const uint8_t* type = header + 4;
  const bool mp4 = w.probe.container == KIND_MP4;
  if (!std::memcmp(type, "mp4v", 4)) w.probe.video = KIND_MPEG4;
  else if (!std::memcmp(type, "avc1", 4)) w.probe.video = mp4 ? KIND_H264_MP4 : KIND_H264_3GPP;
  else if (!std::memcmp(type, "encv", 4) || !std::memcmp(type, "s263", 4)) w.probe.video = KIND_H263;
  else if (!std::memcmp(type, "mp4a", 4) || !std::memcmp(type, "enca", 4)) w.probe.audio = mp4 ? KIND_AAC_MP4 : KIND_AAC_3GPP;
  else if (!std::memcmp(type, "samr", 4) || !std::memcmp(type, "sawb", 4)) w.probe.audio = KIND_AMR;
}

// The first byte is the version: version 1 has 64-bit times, which moves the timescale from offset
// 12 to 20 and the duration from 16 to 24. On a short or odd header the duration stays as it was,
// and the walk goes on.
void readMovieHeader(Walk& w, int64_t start, int64_t end) {
  uint8_t h[32];
  if (end - start < 20 || w.source.readAt(start, h, 1) != 1) return;
  const bool wide = h[0] == 1;
  const int64_t need = wide ? 32 : 20;
  if (end - start < need || w.source.readAt(start, h, need) != need) return;
  const uint32_t timescale = wide ? be32(h + 20) : be32(h + 12);
  const uint64_t duration = wide ? be64(h + 24) : be32(h + 16);
  // The timescale is the divisor below, so 0 is refused. The cap of 2^40 keeps duration * 1000
  // well inside 64 bits. A duration of 3000 at timescale 600 gives 5000 ms.
  if (timescale == 0 || duration > (static_cast<uint64_t>(1) << 40)) return;
  w.probe.durationMs = static_cast<int64_t>(duration * 1000 / timescale);
}

// Walks the boxes between start and end. False on a malformed box: a size of 0, a size below the
// header (other than the 64-bit form), or a box that reaches past its parent.
bool walkBoxes(Walk& w, int64_t start, int64_t end, bool childrenOnly) {
  if (w.depth > 16) return false;  // far deeper than any real file nests
  int64_t at = start;
  while (at < end) {
    // Inside a container the walk may stop once both tracks are known. The top level passes false
    // and goes on to the end of the data, so its remaining box sizes are still checked.
    if (childrenOnly && w.probe.video && w.probe.audio) return true;
    uint8_t header[16];
    if (end - at < 8 || w.source.readAt(at, header, 8) != 8) return false;
    uint64_t size = be32(header);
    int64_t headerSize = 8;
    if (size == 0) return false;
    // A size of 1 means the real size follows as 64 bits, which makes the header 16 bytes long.
    if (size == 1) {
      if (end - at < 16 || w.source.readAt(at + 8, header + 8, 8) != 8) return false;
      size = be64(header + 8);
      headerSize = 16;
    }
    // Comparing with the bytes left in the parent keeps boxEnd within end, and a size of at least
    // the header makes each round move forward, so the loop ends.
    if (size < static_cast<uint64_t>(headerSize) || size > static_cast<uint64_t>(end - at)) return false;
    const int64_t boxEnd = at + static_cast<int64_t>(size);
    const uint8_t* type = header + 4;
    const int64_t body = at + headerSize;
    if (!std::memcmp(type, "ftyp", 4)) {
      // Skips the major brand and minor version, 4 bytes each, so only the compatible brands
      // count. If none of them is known and no container was set before, the whole walk fails.
      readBrands(w, body + 8, boxEnd);
      if (!w.probe.container) return false;
    } else if (isContainerBox(type)) {
      ++w.depth;
      const bool ok = walkBoxes(w, body, boxEnd, true);
      --w.depth;
      if (!ok) return false;
    } else if (!std::memcmp(type, "stsd", 4)) {
      // Skips the version and flags word and the entry count to reach the first entry.
      readSampleEntry(w, body + 8, boxEnd);
    } else if (!std::memcmp(type, "mvhd", 4)) {
      readMovieHeader(w, body, boxEnd);
    }
    at = boxEnd;
  }
  return true;
}

// ---- shared state --------------------------------------------------------------------------------------

struct MediaShared {
  // Recursive because event handlers run while mediaPollEvents holds it, and what they call, such
  // as Release or mediaUntrack, takes it again.
  std::recursive_mutex lock;
  std::vector<zyrMediaDevice*> devices;
  std::mutex pcmLock;  // innermost: never held while another lock is taken
  // Not owned. A graph enters in adoptPcm and leaves in its destructor, both under pcmLock, so
  // mixAll never meets a deleted one.
  std::vector<MediaGraph*> pcmGraphs;
  std::thread service;
  std::atomic<bool> quit{false};
  // Guarded by lock. The service thread and the mix hook exist while this is above 0.
  int users = 0;
  std::atomic<bool> playing{false};
};
MediaShared& shared() {
  // Never destroyed: a thread still running when the process exits must not end it with a
  // joinable std::thread's destructor.
  static MediaShared& s = *new MediaShared();
  return s;
}

thread_local bool t_inMediaCall = false;

void mixAll(int16_t* out, int frames, bool stereo, int outputRate, void*) {
  MediaShared& s = shared();
  std::lock_guard<std::mutex> hold(s.pcmLock);
  for (MediaGraph* graph : s.pcmGraphs) graph->mixInto(out, frames, stereo, outputRate);
}

// Looks at quit once per round, so a stop waits for up to one sleep plus the poll in progress.
void serviceMain() {
  MediaShared& s = shared();
  while (!s.quit.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    mediaPollEvents();
  }
}

inline int16_t saturate(int32_t value) {
  return static_cast<int16_t>(value > 32767 ? 32767 : value < -32768 ? -32768 : value);
}

// A native file read with pread, for probing what the back end plays.
struct NativeSource : MediaSource {
  explicit NativeSource(int fd) : fd_(fd) {}
  int64_t size() override {
    struct stat st{};
    return ::fstat(fd_, &st) == 0 ? st.st_size : 0;
  }
  int64_t readAt(int64_t offset, void* out, int64_t count) override {
    if (offset < 0 || count <= 0) return 0;
    const ssize_t n = ::pread(fd_, out, static_cast<size_t>(count), offset);
    return n > 0 ? n : 0;
  }
  int fd_;
};

// Reads at most limit bytes, and a longer file is cut without notice. A read that ends early also
// returns true, with out shrunk to the bytes that arrived; only a failed open or something other
// than a regular file gives false.
bool readWholeFile(const char* path, std::vector<uint8_t>* out, size_t limit) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const size_t size = std::min(static_cast<size_t>(st.st_size), limit);
  out->resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out->data() + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  out->resize(done);
  return true;
}

}  // namespace

// ---- formats -----------------------------------------------------------------------------------------------

int32_t mediaDetectAudioHeader(const uint8_t* d, size_t size) {
  if (!d || size < 32) return CODEC_NONE;
  if (!std::memcmp(d, "ID3", 3)) return CODEC_MP3;
  // These four second bytes do not overlap with the AAC test further down: masked with 0xF6 they
  // give 0xF2, never 0xF0.
  if (d[0] == 0xFF && (d[1] == 0xF2 || d[1] == 0xF3 || d[1] == 0xFA || d[1] == 0xFB)) return CODEC_MP3;
  if (!std::memcmp(d, "RIFF", 4) && !std::memcmp(d + 8, "WAVEfmt ", 8)) return CODEC_PCM;
  if (!std::memcmp(d, "MThd", 4)) return CODEC_MIDI;
  if (!std::memcmp(d, "RIFF", 4) && !std::memcmp(d + 8, "QLCMfmt ", 8)) return CODEC_QCP;
  if (!std::memcmp(d, "#!AMR\n", 6)) return CODEC_AMR;
  if (!std::memcmp(d, "MMMD", 4)) return CODEC_SPF;
  // The mask 0xF6 ignores the version and checksum bits and wants the two layer bits at 0. The
  // third byte must have a profile below 3 and a rate index other than 0. FF F1 50 passes: F1
  // masks to F0, 0x50 is 80, and 0x50 & 0x3C is 0x10.
  if (d[0] == 0xFF && (d[1] & 0xF6) == 0xF0 && d[2] < 192 && (d[2] & 0x3C) != 0) return CODEC_AAC;
  if (!std::memcmp(d, "ADIF", 4)) return CODEC_AAC;
  return CODEC_NONE;
}

// Near the end the count is cut to what is left, so the probe code compares the result with the
// count it asked for. Offsets at or past the end give 0.
int64_t MediaSourceMemory::readAt(int64_t offset, void* out, int64_t count) {
  if (offset < 0 || count <= 0 || static_cast<uint64_t>(offset) >= length_) return 0;
  const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(length_) - offset);
  std::memcpy(out, data_ + offset, static_cast<size_t>(n));
  return n;
}

int64_t MediaSourceFile::size() { return zyrFileGetSize(file_); }

// The seek takes a 32-bit offset, so anything beyond INT32_MAX reads as 0 bytes and makes a walk
// that gets there fail. Reading moves the position of the file itself.
int64_t MediaSourceFile::readAt(int64_t offset, void* out, int64_t count) {
  if (offset < 0 || offset > INT32_MAX || count <= 0) return 0;
  if (zyrFileSeek(file_, static_cast<int32_t>(offset), 0) != 0) return 0;
  return zyrFileRead(out, 1, static_cast<uint32_t>(std::min<int64_t>(count, UINT32_MAX)), file_);
}

// The walk writes straight into out, so a false result can still carry findings. A file with sound
// but no video returns false, yet its duration is filled in, and render uses it.
bool mediaProbeFormat(MediaSource& source, MediaProbe* out) {
  *out = MediaProbe{};
  uint8_t head[12];
  if (source.readAt(0, head, 12) != 12) return false;
  if (!std::memcmp(head, "CWS", 3) || !std::memcmp(head, "FWS", 3)) {
    *out = MediaProbe{KIND_FLASH, KIND_FLASH, KIND_FLASH, false, 0};
    return true;
  }
  // "JFIF" or "Exif" sits at bytes 6 to 9 after the marker and its length, and byte 10 is the zero
  // that ends the name.
  if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && head[10] == 0 &&
      ((head[3] == 0xE0 && !std::memcmp(head + 6, "JFIF", 4)) || (head[3] == 0xE1 && !std::memcmp(head + 6, "Exif", 4)))) {
    *out = MediaProbe{KIND_JPEG, KIND_JPEG, KIND_JPEG, false, 0};
    return true;
  }
  Walk walk{source, *out, 0};
  out->walked = walkBoxes(walk, 0, source.size(), false);
  return out->walked && out->container && out->video;
}

// Steps from chunk to chunk, skipping unknown ones, until "data" is reached. "fmt " must come
// first because the frame size it gives is needed to measure the data. On false, out may be partly
// filled.
bool mediaParseWav(const uint8_t* d, size_t size, WavFormat* out) {
  *out = WavFormat{};
  if (!d || size < 12 || std::memcmp(d, "RIFF", 4) || std::memcmp(d + 8, "WAVE", 4)) return false;
  bool haveFormat = false;
  size_t at = 12;
  int32_t blockAlign = 0;
  while (at + 8 <= size) {
    const uint8_t* chunk = d + at;
    const uint64_t length = le32(chunk + 4);
    const size_t body = at + 8;
    const uint64_t available = size - body;
    if (!std::memcmp(chunk, "fmt ", 4)) {
      if (length < 16 || length > available) return false;
      const uint16_t tag = le16(d + body);
      out->channels = le16(d + body + 2);
      out->rate = static_cast<int32_t>(le32(d + body + 4));
      blockAlign = le16(d + body + 12);
      out->bits = le16(d + body + 14);
      // Tag 0xFFFE is the extensible form: the real format code is then the first two bytes of the
      // subformat at offset 24, hence the length of at least 26.
      const bool pcm = tag == 1 || (tag == 0xFFFE && length >= 26 && le16(d + body + 24) == 1);
      // After this check blockAlign is between 1 and 4 and the rate is at least 1000, so the
      // divisions in the "data" branch cannot meet a zero.
      if (!pcm || out->channels < 1 || out->channels > 2 || (out->bits != 8 && out->bits != 16) ||
          out->rate < 1000 || out->rate > 192000 || blockAlign != out->channels * out->bits / 8)
        return false;
      haveFormat = true;
    } else if (!std::memcmp(chunk, "data", 4)) {
      if (!haveFormat) return false;
      const uint64_t bytes = std::min(length, available);
      out->dataOffset = static_cast<int64_t>(body);
      // Drops a trailing partial frame. For 16-bit stereo at 44100 Hz, 176403 bytes become 176400,
      // which is 44100 frames and 1000 ms.
      out->dataBytes = static_cast<int64_t>(bytes - bytes % static_cast<uint64_t>(blockAlign));
      out->durationMs = out->dataBytes / blockAlign * 1000 / out->rate;
      return true;
    }
    if (length > available) return false;
    // Chunks are padded to an even length and the pad byte is not counted, so a chunk of 7 bytes
    // moves on by 8.
    at = body + static_cast<size_t>(length) + (length & 1);
  }
  return false;
}

// Volume 256 gives 0 and 128 gives ceil(-1249.3) = -1249. Volume 0 and below is handled first,
// since its logarithm does not exist.
int32_t mediaDeviceVolume(int32_t volume) {
  if (volume <= 0) return -10000;
  const double db = std::ceil(std::log10(volume / 256.0) * 4150.0);
  return db < -10000 ? -10000 : static_cast<int32_t>(db);
}

// ---- the back end ------------------------------------------------------------------------------------------

MediaGraph::~MediaGraph() {
  MediaShared& s = shared();
  std::lock_guard<std::mutex> hold(s.pcmLock);
  s.pcmGraphs.erase(std::remove(s.pcmGraphs.begin(), s.pcmGraphs.end(), this), s.pcmGraphs.end());
}

// Reads up to 64 KiB to find the codec, then reads WAV and MP3 files again in full. Codecs that
// are detected but not decoded return 0 without PCM, so the graph keeps only state and time for
// them.
int MediaGraph::render(const char* nativePath) {
  std::vector<uint8_t> data;
  constexpr size_t kHeaderBytes = 65536;
  if (!readWholeFile(nativePath, &data, kHeaderBytes)) return 7;
  const int32_t codec = mediaDetectAudioHeader(data.data(), data.size());
  // A track is decoded here, at the play step, never while mixing: the mix runs under the PCM
  // lock in the output's callback and takes no memory.
  constexpr size_t kPcmLimit = 512u << 20;  // bytes of a file read, and of the PCM it decodes to
  if (codec == CODEC_PCM) {
    if (!readWholeFile(nativePath, &data, kPcmLimit)) return 7;
    WavFormat wav;
    if (!mediaParseWav(data.data(), data.size(), &wav)) return 16;
    const int64_t samples = wav.dataBytes / (wav.bits / 8);
    std::vector<int16_t> pcm(static_cast<size_t>(samples));
    const uint8_t* p = data.data() + wav.dataOffset;
    for (int64_t i = 0; i < samples; ++i)
      pcm[static_cast<size_t>(i)] = wav.bits == 16 ? static_cast<int16_t>(le16(p + 2 * i)) : static_cast<int16_t>((p[i] - 128) << 8);
    adoptPcm(pcm, wav.channels, wav.rate, wav.durationMs);
    return 0;
  }
  if (codec == CODEC_MP3) {
    if (!readWholeFile(nativePath, &data, kPcmLimit)) return 7;
    Mp3Pcm decoded;
    if (!mediaDecodeMp3(data.data(), data.size(), kPcmLimit, &decoded)) return 16;
    const int64_t frames = static_cast<int64_t>(decoded.samples.size()) / decoded.channels;
    adoptPcm(decoded.samples, decoded.channels, decoded.rate, frames * 1000 / decoded.rate);
    return 0;
  }
  if (codec == CODEC_NONE) {
    const int fd = ::open(nativePath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 7;
    NativeSource source(fd);
    MediaProbe probe;
    // The result is ignored on purpose: an unknown file still renders with 0. If the probe found a
    // movie header, its duration lets poll() report an end.
    mediaProbeFormat(source, &probe);
    ::close(fd);
    durationMs_ = probe.durationMs;
  }
  return 0;
}

// Swapping leaves the old track in the caller's vector, so its memory is freed after the lock is
// gone and not while the mix waits. The search keeps a graph that is rendered twice from being
// mixed twice.
void MediaGraph::adoptPcm(std::vector<int16_t>& pcm, int32_t channels, int32_t rate, int64_t durationMs) {
  MediaShared& s = shared();
  std::lock_guard<std::mutex> hold(s.pcmLock);
  pcm_.swap(pcm);
  channels_ = channels;
  rate_ = rate;
  durationMs_ = durationMs;
  if (std::find(s.pcmGraphs.begin(), s.pcmGraphs.end(), this) == s.pcmGraphs.end()) s.pcmGraphs.push_back(this);
}

// Computed from the clock, not from the mixing cursor, so tracks without PCM have a position too.
// It takes no lock because pause() and stop() call it while holding pcmLock, which is not
// recursive.
int64_t MediaGraph::positionMs() const {
  int64_t position = basePositionMs_;
  if (state_ == GRAPH_RUNNING) position += timerNowMs() - runStartMs_;
  if (durationMs_ > 0 && position > durationMs_) position = durationMs_;
  return position;
}

void MediaGraph::setPositionMs(int64_t ms) {
  if (ms < 0) ms = 0;
  if (durationMs_ > 0 && ms > durationMs_) ms = durationMs_;
  {
    std::lock_guard<std::mutex> hold(shared().pcmLock);
    basePositionMs_ = ms;
    runStartMs_ = timerNowMs();
    // The cursor counts 1/4096 frames: 1500 ms at 44100 Hz is frame 66150, stored as 270950400.
    // Without PCM the rate is 0 and the cursor stays at 0.
    cursor_ = rate_ > 0 ? ms * rate_ / 1000 * 4096 : 0;
  }
  // Arms poll() again, so a track that is moved back can complete once more. RepeatOrEnd relies on
  // this for every repeat.
  completionQueued_ = false;
}

int MediaGraph::run() {
  // A graph that already runs keeps its start time; setting it anew would throw away the time
  // elapsed since the last base position.
  if (state_ != GRAPH_RUNNING) {
    std::lock_guard<std::mutex> hold(shared().pcmLock);
    runStartMs_ = timerNowMs();
    state_ = GRAPH_RUNNING;
  }
  // Called after pcmLock is released, since no other lock may be taken under it.
  if (!pcm_.empty()) soundOutputWanted();
  return 0;
}

int MediaGraph::pause() {
  std::lock_guard<std::mutex> hold(shared().pcmLock);
  // The elapsed time must be saved before the state changes, because positionMs() adds it only
  // while running. A second pause finds another state and leaves the position alone.
  if (state_ == GRAPH_RUNNING) basePositionMs_ = positionMs();
  state_ = GRAPH_PAUSED;
  return 0;
}

int MediaGraph::stop() {
  std::lock_guard<std::mutex> hold(shared().pcmLock);
  if (state_ == GRAPH_RUNNING) basePositionMs_ = positionMs();
  state_ = GRAPH_STOPPED;
  return 0;
}

void MediaGraph::setVolume(int32_t hundredthsDb) {
  // Turns hundredths of a decibel into a factor where 256 is full volume: 0 gives 256, -600 gives
  // 128, and -10000 or less gives silence. Values above 0 are capped at 256, so a track is never
  // amplified.
  const int32_t gain = hundredthsDb <= -10000 ? 0 : static_cast<int32_t>(256.0 * std::pow(10.0, hundredthsDb / 2000.0) + 0.5);
  std::lock_guard<std::mutex> hold(shared().pcmLock);
  gain_ = gain > 256 ? 256 : gain;
  volumeDb_ = hundredthsDb;
}

// The flag queues one completion per pass although the position stays at the end for many polls.
// With a duration of 0 the end is unknown and nothing is queued.
bool MediaGraph::poll() {
  if (state_ == GRAPH_RUNNING && durationMs_ > 0 && !completionQueued_ && positionMs() >= durationMs_) {
    completionQueued_ = true;
    events_.push_back(1);
  }
  return !events_.empty();
}

bool MediaGraph::takeEvent(int32_t* code) {
  if (events_.empty()) return false;
  *code = events_.front();
  events_.erase(events_.begin());
  return true;
}

void MediaGraph::mixInto(int16_t* out, int frames, bool stereo, int32_t outputRate) {
  if (state_ != GRAPH_RUNNING || pcm_.empty() || gain_ == 0 || outputRate <= 0) return;
  const int64_t total = static_cast<int64_t>(pcm_.size()) / channels_;
  // How far the cursor moves per output frame: a 22050 Hz track on a 44100 Hz output gives 2048,
  // so each source frame is used twice. There is no interpolation.
  const int64_t step = static_cast<int64_t>(rate_) * 4096 / outputRate;
  for (int f = 0; f < frames; ++f) {
    const int64_t frame = cursor_ >> 12;
    // Past the last frame nothing more is added and the state stays running. The end is reported
    // by poll() from the clock, not from here.
    if (frame >= total) break;
    const int16_t* src = pcm_.data() + frame * channels_;
    const int32_t left = (src[0] * gain_) >> 8;
    const int32_t right = channels_ == 2 ? (src[1] * gain_) >> 8 : left;
    if (stereo) {
      // Adds to what the buffer already holds, so several graphs and the mixer's own sound share
      // it; clipping keeps loud sums from wrapping round.
      out[2 * f] = saturate(out[2 * f] + left);
      out[2 * f + 1] = saturate(out[2 * f + 1] + right);
    } else {
      out[f] = saturate(out[f] + (left + right) / 2);
    }
    cursor_ += step;
  }
}

// ---- the player class --------------------------------------------------------------------------------------

zyrMediaDevice::zyrMediaDevice() { mediaTrack(this); }

// Untracking comes first, so the poll loop no longer finds the device when its graph is deleted.
// Release is named with its class because overrides of derived classes are gone by now.
zyrMediaDevice::~zyrMediaDevice() {
  mediaUntrack(this);
  zyrMediaDevice::Release();
}

// The constructor already tracks the device, but mediaPollEvents passes it over until a graph
// exists. Calling Init again keeps the present graph and turns notification back on.
int zyrMediaDevice::Init() {
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  if (!graph_) graph_ = new (std::nothrow) MediaGraph();
  if (!graph_) {
    Release();
    return 3;
  }
  notify_ = true;
  return 0;
}

void zyrMediaDevice::Release() {
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  notify_ = false;
  // The graph's destructor takes pcmLock while the media lock is held here; the two are always
  // nested in this order.
  delete graph_;
  graph_ = nullptr;
}

// The count includes the first play: 3 means three plays in all, as it goes 3, 2, 1, 0.
// SetRepeatCount stores 0 as -1, which counts downwards away from 0 and so repeats without end.
int zyrMediaDevice::RepeatOrEnd() {
  if (!graph_) return 0;
  if (repeatsLeft_ != 0) --repeatsLeft_;
  if (repeatsLeft_ != 0) {
    graph_->setPositionMs(0);
    graph_->run();
  }
  return repeatsLeft_;
}

void zyrMediaDevice::SetPositionMs(int64_t ms) {
  if (graph_) graph_->setPositionMs(ms);
}

// With no graph there is nothing to stop, which counts as success, while Pause and Run fail in
// that case.
int zyrMediaDevice::Stop() {
  if (!graph_) return 0;
  return graph_->stop() == 0 && graph_->state() == GRAPH_STOPPED ? 0 : 12;
}
int zyrMediaDevice::Pause() {
  if (!graph_) return 11;
  return graph_->pause() == 0 && graph_->state() == GRAPH_PAUSED ? 0 : 11;
}
int zyrMediaDevice::Run() {
  if (!graph_) return 13;
  return graph_->run() == 0 && graph_->state() == GRAPH_RUNNING ? 0 : 13;
}

int64_t zyrMediaDevice::PositionMs() const { return graph_ ? graph_->positionMs() : 0; }
int64_t zyrMediaDevice::DurationMs() const { return graph_ ? graph_->durationMs() : 0; }

// Both limits are checked, the UTF-8 bytes and the UTF-16 units. nameUtf8_, which RenderFile
// opens, changes only after both checks pass, so a refused name leaves the earlier one in use.
bool zyrMediaDevice::SetFileName(const char* utf8) {
  const size_t length = utf8 ? std::strlen(utf8) : 0;
  if (!utf8 || length >= sizeof nameUtf8_) return false;
  const int wide = clibUtf8ToUtf16(utf8, static_cast<int>(length), fileName_, MEDIA_NAME_MAX + 1);
  if (wide < 0 || wide > MEDIA_NAME_MAX) return false;
  std::memcpy(nameUtf8_, utf8, length + 1);
  return true;
}

int zyrMediaDevice::RenderFile() {
  if (!graph_) return 7;
  return graph_->render(nameUtf8_);
}

void zyrMediaDevice::SetVolume(int32_t hundredthsDb) {
  if (graph_) graph_->setVolume(hundredthsDb);
}

// ---- shared services -----------------------------------------------------------------------------------------

std::recursive_mutex& mediaLock() { return shared().lock; }

void mediaTrack(zyrMediaDevice* device) {
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  shared().devices.push_back(device);
}

void mediaUntrack(zyrMediaDevice* device) {
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  auto& list = shared().devices;
  list.erase(std::remove(list.begin(), list.end(), device), list.end());
}

void mediaPollEvents() {
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  // Works on a copy because a handler may create or delete devices, which changes the shared list
  // and would break the iteration.
  const std::vector<zyrMediaDevice*> devices = shared().devices;
  for (zyrMediaDevice* device : devices) {
    // A handler may end other devices; only those still tracked are asked.
    const auto& now = shared().devices;
    if (std::find(now.begin(), now.end(), device) == now.end()) continue;
    MediaGraph* graph = device->Graph();
    // poll() comes before the notification check, so a completion is queued even while
    // notification is off and is delivered once it is on again.
    if (graph && graph->poll() && device->Notify()) device->HandleGraphEvents();
  }
}

// Only the first user starts the thread and the mix hook. quit is cleared before the thread
// exists, because an earlier stop leaves it set and the new thread would end at once.
void mediaServiceStart() {
  MediaShared& s = shared();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (s.users++ > 0) return;
  s.quit.store(false);
  s.service = std::thread(serviceMain);
  soundSetExtraMix(mixAll, nullptr);
}

void mediaServiceStop() {
  MediaShared& s = shared();
  std::thread service;
  {
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (s.users == 0 || --s.users > 0) return;
    soundSetExtraMix(nullptr, nullptr);
    s.quit.store(true);
    // The thread is moved out and joined after the lock is released, since it needs the same lock
    // in mediaPollEvents. For the same reason the last stop must not come from a caller that holds
    // the media lock, nor from the service thread itself.
    service.swap(s.service);
  }
  if (service.joinable()) service.join();
}

void mediaOnAppPause() {
  soundOnPause();
  audioOnPause();
  videoOnPause();
}

void mediaOnAppResume() {
  soundOnResume();
  audioOnResume();
  videoOnResume();
}

bool mediaInCall() { return t_inMediaCall; }
void mediaSetInCall(bool on) { t_inMediaCall = on; }

// The exchange tests and sets in one step, so of two threads entering together only one gets true.
// Only the one that got true may call mediaPlayLeave, which clears the flag without asking who set
// it.
bool mediaPlayEnter() { return !shared().playing.exchange(true); }
void mediaPlayLeave() { shared().playing.store(false); }

// Inside a media call the event lives on this stack and is handled before the return, so data has
// to stay valid only for the call. With null data the size in the event is 0, whatever was passed.
void mediaRaise(uint32_t device, int32_t callbackId, const void* data, uint32_t size) {
  if (t_inMediaCall) {
    zyrCallbackEvent event;
    callbackEventInit(&event, device, callbackId);
    event.data = const_cast<void*>(data);
    event.dataSize = data ? size : 0;
    event.size = CALLBACK_EVENT_HEADER_SIZE + event.dataSize;
    int32_t result = 0;
    callbacksProcessEvent(&event, &result);
    callbacksDispatchToOthers(&event);
    return;
  }
  callbacksEnqueueEvent(device, callbackId, const_cast<void*>(data), size, nullptr, false, nullptr, nullptr);
}

bool mediaNativePath(const char* path, char* out, size_t size) {
  constexpr size_t kNativeMax = 257;  // 256 characters and the terminator
  // Passes on the smaller of the two sizes, so a larger buffer does not allow a longer path.
  return drivePathToNative(path, out, size < kNativeMax ? size : kNativeMax);
}

bool mediaWriteTempFile(const char* name, const void* data, size_t length, char* out, size_t size) {
  constexpr size_t kPathMax = 261;  // 260 characters and the terminator
  // The temporary drive is set up on first need, when it has no path yet.
  if (!*tempDrivePath() && tempDriveSetup() != 0) return false;
  char path[kPathMax];
  const int n = std::snprintf(path, sizeof path, "%s/%s", tempDrivePath(), name);
  // Checks the full path against the caller's buffer too, before any file is touched. out is
  // written only on success.
  if (n < 0 || static_cast<size_t>(n) >= sizeof path || static_cast<size_t>(n) >= size) return false;
  // Replace whatever is there (a file, or a link someone planted) with a file of our own.
  ::unlink(path);
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < length) {
    const ssize_t w = ::write(fd, bytes + done, length - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  // close() can report a write error that came late, so it counts as well. A short write also ends
  // here, and the partial file is removed.
  const bool ok = ::close(fd) == 0 && done == length;
  if (!ok) {
    ::unlink(path);
    return false;
  }
  std::memcpy(out, path, static_cast<size_t>(n) + 1);
  return true;
}
