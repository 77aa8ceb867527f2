// The media player shared by audio (device 3) and video (device 8): the class zyrMediaDevice with
// its operations in a fixed slot order, and the media back end of our own that stands where a
// media-graph service would: a "graph" per device that keeps state (stopped, paused, running),
// position and duration in milliseconds, repeats and completion events. PCM WAV and MP3 tracks are
// decoded when they are played (MP3 by libmpg123) and mixed into the sound device's output for
// real, their duration the decoded length; every other codec (MIDI, AAC, AMR, QCP, SPF, MP4
// movies) keeps status and timing only, with no known end: it plays until stopped.
//
// Events: a service thread of the loader looks at every graph about every 10 ms and hands a
// completion (event code 1) to the device's HandleGraphEvents while its notification is on, as
// window message 0x8201 would. Graph work happens under one media lock, so the UI-thread steps of
// the entries and the service thread never meet halfway.
//
// Also here: header detection of audio formats, the WAV header reader, the file-format probe
// (Flash, JPEG, the MP4 box walk), the device volume in hundredths of a decibel, writing a media
// buffer to a private file of "tmp://", and the per-thread in-media-call and shared re-entrancy
// flags of the play entries.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "zyr/zyr_types.h"

// ---- formats ------------------------------------------------------------------------------------------

// Audio codec numbers.
enum AudioCodec : int32_t {
  CODEC_NONE = 0, CODEC_MIDI = 1, CODEC_MP3 = 2, CODEC_AAC = 3, CODEC_AACPLUS = 4, CODEC_QCP = 5,
  CODEC_PCM = 6, CODEC_SPF = 7, CODEC_AMR = 8,
};
// Kinds of the format probe (containers and codecs in one numbering).
enum MediaKind : int32_t {
  KIND_NONE = 0, KIND_MP4 = 1, KIND_3GPP = 2, KIND_JPEG = 3, KIND_H263 = 4, KIND_H264_3GPP = 5,
  KIND_AMR = 6, KIND_AAC_3GPP = 7, KIND_MPEG4 = 8, KIND_H264_MP4 = 9, KIND_AAC_MP4 = 10, KIND_FLASH = 11,
};

// The codec of the first bytes of a file (at least 32, else none).
int32_t mediaDetectAudioHeader(const uint8_t* data, size_t size);

// Random access to the bytes being probed.
struct MediaSource {
  virtual ~MediaSource() = default;
  virtual int64_t size() = 0;
  // Reads up to count bytes at offset; the number read.
  virtual int64_t readAt(int64_t offset, void* out, int64_t count) = 0;
};
struct MediaSourceMemory : MediaSource {
  MediaSourceMemory(const void* data, size_t length) : data_(static_cast<const uint8_t*>(data)), length_(length) {}
  int64_t size() override { return static_cast<int64_t>(length_); }
  int64_t readAt(int64_t offset, void* out, int64_t count) override;
  const uint8_t* data_;
  size_t length_;
};
// An open file of the file device.
struct MediaSourceFile : MediaSource {
  explicit MediaSourceFile(zyrFile file) : file_(file) {}
  int64_t size() override;
  int64_t readAt(int64_t offset, void* out, int64_t count) override;
  zyrFile file_;
};

struct MediaProbe {
  int32_t container;
  int32_t video;
  int32_t audio;
  bool walked;  // the box walk reached the end of the data without a fault
  int64_t durationMs;  // from the movie header ("mvhd"), 0 when there is none
};
// Flash and JPEG by their first 12 bytes, else the MP4 box walk. True when a container and a
// video kind were found (Flash and JPEG set all three).
bool mediaProbeFormat(MediaSource& source, MediaProbe* out);

// What a WAV header says.
struct WavFormat {
  int32_t channels;      // 1 or 2
  int32_t rate;          // Hz
  int32_t bits;          // 8 or 16
  int64_t dataOffset;
  int64_t dataBytes;     // whole frames only
  int64_t durationMs;
};
// Reads a RIFF WAVE header with a PCM "fmt " chunk and a "data" chunk; false for anything else
// (including chunk sizes past the end, which are cut to it for "data").
bool mediaParseWav(const uint8_t* data, size_t size, WavFormat* out);
// An MP3 decoded (libmpg123) to interleaved 16-bit PCM in the format of its first frame: a later
// frame of another rate or channel count is converted to it (channels mixed or doubled, the rate
// by linear interpolation). At most limitBytes of PCM are kept; the rest of a longer stream is
// left out, and a stream that breaks ends where it breaks. False when no frame decodes.
struct Mp3Pcm {
  std::vector<int16_t> samples;
  int32_t channels = 0;
  int32_t rate = 0;
};
bool mediaDecodeMp3(const uint8_t* data, size_t size, size_t limitBytes, Mp3Pcm* out);

// Device volume in hundredths of a decibel: 0 gives -10000, v gives ceil(log10(v / 256) x 4150).
int32_t mediaDeviceVolume(int32_t volume);

// ---- the back end -------------------------------------------------------------------------------------

enum GraphState : int32_t { GRAPH_STOPPED = 0, GRAPH_PAUSED = 1, GRAPH_RUNNING = 2 };

class MediaGraph {
 public:
  ~MediaGraph();
  // Reads the file and sets up decoding and timing ("rendering" it). 0, or 16 for a stream the
  // back end cannot play, or 7 for a file that cannot be read.
  int render(const char* nativePath);
  int run();
  int pause();
  int stop();
  GraphState state() const { return state_; }
  int64_t positionMs() const;
  int64_t durationMs() const { return durationMs_; }
  void setPositionMs(int64_t ms);
  void setVolume(int32_t hundredthsDb);
  int32_t volume() const { return volumeDb_; }
  // Queues a completion when the track has reached its end. True when events wait.
  bool poll();
  bool takeEvent(int32_t* code);

  // PCM mixing (called with the mixing lock of the sound device).
  void mixInto(int16_t* out, int frames, bool stereo, int32_t outputRate);

 private:
  // Takes decoded PCM as the track (under the PCM lock) and joins the mix.
  void adoptPcm(std::vector<int16_t>& pcm, int32_t channels, int32_t rate, int64_t durationMs);

  GraphState state_ = GRAPH_STOPPED;
  int64_t basePositionMs_ = 0;  // position when last stopped, paused or moved
  int64_t runStartMs_ = 0;
  int64_t durationMs_ = 0;      // 0: no known end
  bool completionQueued_ = false;
  std::vector<int32_t> events_;
  // PCM
  std::vector<int16_t> pcm_;    // interleaved
  int32_t channels_ = 0;
  int32_t rate_ = 0;
  int64_t cursor_ = 0;          // in 1/4096 frames
  int32_t gain_ = 256;
  int32_t volumeDb_ = 0;
};

// ---- the player class -----------------------------------------------------------------------------------

enum MediaStatus : int32_t { MEDIA_STOPPED = 1, MEDIA_PAUSED = 2, MEDIA_PLAYING = 3, MEDIA_FAILED = 4 };
constexpr int MEDIA_NAME_MAX = 261;

class zyrMediaDevice {
 public:
  zyrMediaDevice();
  // Slot 0.
  virtual ~zyrMediaDevice();
  // Slot 1: 0, or 3 after Release when the graph cannot be made.
  virtual int Init();
  // Slot 2.
  virtual void Release();
  // Slot 3.
  virtual void HandleGraphEvents() = 0;
  // Slot 4: repeats left after a completion; the graph runs again from 0 while some are left.
  virtual int RepeatOrEnd();
  // Slot 5.
  virtual void SetPositionMs(int64_t ms);
  // Slot 6.
  virtual void UpdateLayout() {}
  // Slots 7 to 9: 0, or 12 (stop), 11 (pause), 13 (run) when the graph did not get there.
  virtual int Stop();
  virtual int Pause();
  virtual int Run();

  int64_t PositionMs() const;
  int64_t DurationMs() const;
  // False when the name does not fit (261 characters).
  bool SetFileName(const char* utf8);
  const char* FileNameUtf8() const { return nameUtf8_; }
  void SetRepeatCount(int32_t count) { repeatsLeft_ = count == 0 ? -1 : count; }
  int32_t RepeatsLeft() const { return repeatsLeft_; }
  int32_t GetStatus() const { return status_; }
  void SetStatus(int32_t status) { status_ = status; }
  // Event notification (as to the main window) on or off.
  void SetNotify(bool on) { notify_ = on; }
  bool Notify() const { return notify_; }
  // Renders the file into the graph: 0, 16 (unsupported stream) or 7.
  int RenderFile();
  void SetVolume(int32_t hundredthsDb);
  MediaGraph* Graph() { return graph_; }

  int32_t ownerIndex = 0;

 protected:
  // Takes the graph's queued events under the media lock held by the caller: the end of the
  // stream (1) starts the next repeat, calling repeated(), or stops the graph; an error or an
  // abort (2, 3) stops it. True when the graph was stopped.
  template <typename Repeated>
  bool TakeGraphEvents(Repeated repeated) {
    bool stopped = false;
    int32_t code;
    while (graph_ && graph_->takeEvent(&code)) {
      if (code == 1) {
        if (RepeatOrEnd() != 0) {
          repeated();
        } else {
          Stop();
          stopped = true;
        }
      } else if (code == 2 || code == 3) {
        Stop();
        stopped = true;
      }
    }
    return stopped;
  }

  uint16_t fileName_[MEDIA_NAME_MAX + 1] = {};
  char nameUtf8_[MEDIA_NAME_MAX * 3 + 1] = {};
  int32_t repeatsLeft_ = -1;
  int32_t status_ = MEDIA_STOPPED;
  MediaGraph* graph_ = nullptr;
  bool notify_ = false;
};

// ---- shared services --------------------------------------------------------------------------------------

// The one lock of all graph work.
std::recursive_mutex& mediaLock();
// Devices the event service looks at; a device registers itself while it exists.
void mediaTrack(zyrMediaDevice* device);
void mediaUntrack(zyrMediaDevice* device);
// Hands queued events to their devices (the service thread calls it every 10 ms; tests may call
// it themselves).
void mediaPollEvents();
// The service thread and the PCM mixing run while any media subsystem runs (counted).
void mediaServiceStart();
void mediaServiceStop();

// The application pauses and resumes (the device's pauseMedia and resumeMedia hooks): the mixer
// output, then audio, then video, each unless its background setting keeps it going.
void mediaOnAppPause();
void mediaOnAppResume();

// The calling thread is inside an audio or video call that raises callbacks at once.
bool mediaInCall();
void mediaSetInCall(bool on);
// The re-entrancy flag of the play entries of audio and video: false when a play already runs.
bool mediaPlayEnter();
void mediaPlayLeave();

// Marks the calling thread as inside a media call for one scope, restoring what it was before.
struct MediaInCall {
  bool was = mediaInCall();
  MediaInCall() { mediaSetInCall(true); }
  ~MediaInCall() { mediaSetInCall(was); }
  MediaInCall(const MediaInCall&) = delete;
  MediaInCall& operator=(const MediaInCall&) = delete;
};

// Holds the play flag for one scope; entered is false when another play already runs.
struct MediaPlayGuard {
  bool entered = mediaPlayEnter();
  MediaPlayGuard() = default;
  ~MediaPlayGuard() {
    if (entered) mediaPlayLeave();
  }
  MediaPlayGuard(const MediaPlayGuard&) = delete;
  MediaPlayGuard& operator=(const MediaPlayGuard&) = delete;
};

// The status the application sees of a device (or of none): 0 stopped or none, 1 playing,
// 2 paused, 3 failed.
inline int32_t mediaPublicStatus(const zyrMediaDevice* device) {
  if (!device) return 0;
  switch (device->GetStatus()) {
    case MEDIA_PLAYING: return 1;
    case MEDIA_PAUSED: return 2;
    case MEDIA_FAILED: return 3;
    default: return 0;
  }
}
// Raises a device's callback: processed at once on this thread inside a media call, else queued
// to the registering threads.
void mediaRaise(uint32_t device, int32_t callbackId, const void* data, uint32_t size);

// A drive path as a native path of at most 256 characters; false when it cannot be translated.
bool mediaNativePath(const char* path, char* out, size_t size);
// Writes data to "<tmp>/<name>", replacing an earlier file: created afresh with O_EXCL and
// O_NOFOLLOW, mode 0600. A failed write leaves nothing behind. False on failure; out receives the
// native path.
bool mediaWriteTempFile(const char* name, const void* data, size_t length, char* out, size_t size);
