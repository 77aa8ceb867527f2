// The audio player: entries, the UI-thread steps and the channel table.
#include "audio.h"

#include <cstdio>
#include <cstring>

#include "config.h"
#include "entries.h"
#include "errors.h"
#include "subsystems.h"
#include "thread_core.h"

namespace {

// Plays one track per channel; opening, pausing, resuming and stopping run as steps on the UI
// thread. An entry checks that the subsystem runs, works out what to do on the caller's thread and
// hands a step to runOnOsThread, whose returned pointer carries 0 for success or 1 for failure.
// Entries and steps share g_audio, where current names the channel they act on, and the steps hold
// the recursive media lock while they touch a device. A device stays in its slot after a stop or a
// failed open, so its status can still be read, until the next play on that channel or audioStop
// deletes it.
constexpr int kGlobalsId = 6;
constexpr uint32_t kWrongState = ZYR_MEDIA_ERR_WRONG_STATE;
constexpr uint32_t kFileFormat = ZYR_MEDIA_ERR_FILEFORMAT;
constexpr size_t kNativeMax = 257;

// Plain data, because start and stop clear it as raw bytes. The devices array owns its pointers,
// and devicesInUse counts the slots that are filled.
struct AudioGlobals {
  int32_t scaled[AUDIO_CHANNELS];    // given to the device
  int32_t unscaled[AUDIO_CHANNELS];  // as the application set it
  // Public status noted by audioOnPause: 1 marks a channel that audioOnResume has to restart, and
  // 0 means nothing is left to do.
  int32_t savedStatus[AUDIO_CHANNELS];
  int32_t defaultVolume;
  int32_t scale;                     // percent
  int32_t channelCount;
  int32_t current;
  zyrAudioDevice* devices[AUDIO_CHANNELS];
  int32_t devicesInUse;
};
AudioGlobals g_audio;

bool started() { return subsystemIsStarted(SUBSYS_AUDIO); }

// Raises the error without testing the state: callers check started() first and pass in the value
// their entry should answer.
int32_t unavailable(int32_t result) {
  errorRaise(ZYR_DEV_AUDIO, ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr);
  return result;
}

// Returns 1 so that an entry or step can raise and leave in one statement. The detail goes through
// "%s", so a percent sign in it is not taken as a format.
int32_t fail(uint32_t code, const char* detail) {
  errorRaise(ZYR_DEV_AUDIO, code, ZYR_PRI_FAILURE, detail ? "%s" : nullptr, detail);
  return 1;
}

int32_t publicStatus(int32_t channel) {
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  return mediaPublicStatus(g_audio.devices[channel]);
}

void raiseTrackEnd(int32_t channel) {
  const int32_t data = channel;
  mediaRaise(ZYR_DEV_AUDIO, AUDIO_CALLBACK_TRACK_END, &data, sizeof data);
}

// ---- UI-thread steps ----------------------------------------------------------------------------------

void destroyDevice(int32_t channel) {
  // A reference to the slot, so that setting it to null clears the table entry and not a copy.
  // Callers hold the media lock.
  zyrAudioDevice*& d = g_audio.devices[channel];
  if (!d) return;
  d->Release();
  delete d;
  d = nullptr;
  --g_audio.devicesInUse;
}

void* stopStepOnUi(intptr_t channel, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                   intptr_t, intptr_t, intptr_t, intptr_t) {
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  zyrAudioDevice* d = g_audio.devices[channel];
  if (!d) return nullptr;
  // Only a paused or playing device has something to stop. A failed one merely goes back to
  // stopped, which clears the failure for later status queries.
  switch (d->GetStatus()) {
    case MEDIA_PAUSED:
    case MEDIA_PLAYING:
      d->SetNotify(false);
      d->SetStatus(d->Stop() != 0 ? MEDIA_FAILED : MEDIA_STOPPED);
      d->Release();
      break;
    case MEDIA_FAILED: d->SetStatus(MEDIA_STOPPED); break;
    default: break;
  }
  return nullptr;
}

// The stop step of the current channel, with the track-end callback when it stopped a track.
void stopStep() {
  const int32_t channel = g_audio.current;
  const bool wasPlaying = publicStatus(channel) == 1;
  runOnOsThread(stopStepOnUi, 1, static_cast<intptr_t>(channel));
  if (wasPlaying && publicStatus(channel) != 1) raiseTrackEnd(channel);
}

void* pauseOnUi(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                intptr_t, intptr_t, intptr_t) {
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  zyrAudioDevice* d = g_audio.devices[g_audio.current];
  // Looks at the status again although zyrAudioPause has just checked it: the track may end
  // between that check and this step. An empty slot counts as status 0 and gets the last of the
  // three texts.
  const int32_t status = d ? d->GetStatus() : 0;
  if (status == MEDIA_PLAYING) {
    if (d->Pause() != 0) {
      d->SetStatus(MEDIA_FAILED);
      return reinterpret_cast<void*>(static_cast<intptr_t>(fail(ZYR_ERR_DEVICE, "Audio device failed when trying to pause")));
    }
    d->SetStatus(MEDIA_PAUSED);
    return nullptr;
  }
  const char* text = status == MEDIA_PAUSED   ? "Attempt to pause whilst audio is already paused."
                     : status == MEDIA_FAILED ? "Attempt to pause after audio device has failed."
                                              : "Attempt to pause while no audio is playing.";
  return reinterpret_cast<void*>(static_cast<intptr_t>(fail(kWrongState, text)));
}

void* resumeOnUi(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                 intptr_t, intptr_t, intptr_t) {
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  zyrAudioDevice* d = g_audio.devices[g_audio.current];
  const int32_t status = d ? d->GetStatus() : 0;
  if (status == MEDIA_PAUSED) {
    if (d->Run() != 0)
      return reinterpret_cast<void*>(static_cast<intptr_t>(
          fail(ZYR_ERR_DEVICE, "Audio device failed when attempting to resume after pause.")));
    d->SetStatus(MEDIA_PLAYING);
    return nullptr;
  }
  const char* text = !d                       ? "Attempt to resume while no audio is playing."
                     : status == MEDIA_STOPPED ? "Attempt to resume while no audio is paused."
                     : status == MEDIA_PLAYING ? "Attempt to resume whilst audio is playing."
                                               : "Attempt to resume after audio device has failed.";
  return reinterpret_cast<void*>(static_cast<intptr_t>(fail(kWrongState, text)));
}

// Open and play: a fresh device for the channel, its graph, volume and run. 0 or 1.
void* openAndPlayOnUi(intptr_t nameArg, intptr_t repeats, intptr_t format, intptr_t, intptr_t, intptr_t,
                      intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  const int32_t channel = g_audio.current;
  // A channel never reuses a device: the old one goes first, whatever its state, and the new one
  // is entered in the table before anything can fail.
  destroyDevice(channel);
  auto* d = new (std::nothrow) zyrAudioDevice(channel);
  if (!d) return reinterpret_cast<void*>(1);
  g_audio.devices[channel] = d;
  ++g_audio.devicesInUse;
  // The failed device is released but kept in its slot. The status is set after the release, so it
  // is what a later query finds.
  auto failed = [d]() {
    d->Release();
    d->SetStatus(MEDIA_FAILED);
    return reinterpret_cast<void*>(1);
  };
  if (!d->SetFileName(reinterpret_cast<const char*>(nameArg))) return failed();
  const int built = format == CODEC_MP3 ? d->BuildMp3Graph() : d->Init();
  if (built != 0) return failed();
  d->SetRepeatCount(static_cast<int32_t>(repeats));
  // BuildMp3Graph has rendered the file already; for other formats Init only prepared the graph,
  // so rendering happens here, after the repeat count is set.
  if (format != CODEC_MP3 && d->RenderFile() != 0) return failed();
  d->SetVolume(mediaDeviceVolume(g_audio.scaled[channel]));
  if (d->Run() != 0) return failed();
  d->SetStatus(MEDIA_PLAYING);
  return nullptr;
}

void* playBufferOnUi(intptr_t data, intptr_t length, intptr_t repeats, intptr_t format, intptr_t, intptr_t,
                     intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  char name[32];
  // The channel number keeps buffers of different channels apart: channel 2 writes
  // zyrMediaBuffer_2. The path array may live on this stack because openAndPlayOnUi is called
  // directly.
  std::snprintf(name, sizeof name, "zyrMediaBuffer_%d", g_audio.current);
  char path[262];
  if (!mediaWriteTempFile(name, reinterpret_cast<const void*>(data), static_cast<size_t>(length), path, sizeof path))
    return reinterpret_cast<void*>(1);
  return openAndPlayOnUi(reinterpret_cast<intptr_t>(path), repeats, format, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

int32_t uiResult(void* result) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(result)); }

int32_t codecFromProbe(MediaSource& source) {
  MediaProbe probe;
  mediaProbeFormat(source, &probe);
  // Trusts the probe only when it walked the data and found a container, and accepts just AMR and
  // AAC audio from it; anything else leaves the format unknown.
  if (!probe.walked || !probe.container) return CODEC_NONE;
  if (probe.audio == KIND_AMR) return CODEC_AMR;
  if (probe.audio == KIND_AAC_3GPP || probe.audio == KIND_AAC_MP4) return CODEC_AAC;
  return CODEC_NONE;
}

// Steps 7 and on of both play entries once the format is known.
int32_t checkFormat(int32_t format) {
  if (format == CODEC_NONE) return fail(kFileFormat, "unable to determine file format");
  if (!zyrAudioIsCodecSupported(format)) {
    errorRaise(ZYR_DEV_AUDIO, kFileFormat, ZYR_PRI_FAILURE, "file format %d is not supported", format);
    return 1;
  }
  return 0;
}

bool isHttp(const char* path) { return !std::strncmp(path, "http://", 7) || !std::strncmp(path, "https://", 8); }

}  // namespace

// ---- the device class ------------------------------------------------------------------------------------------

zyrAudioDevice::~zyrAudioDevice() { zyrAudioDevice::Release(); }

int zyrAudioDevice::Init() {
  // A failed base Init has released the graph already; nothing of the source filter exists yet.
  return zyrMediaDevice::Init();
}

// Notification goes off before the event queue is emptied, and the queue is emptied before the
// base class releases the graph. A device without a graph skips the draining. Callers that already
// hold the media lock may call this, as the lock is recursive.
void zyrAudioDevice::Release() {
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  SetNotify(false);
  int32_t code;
  if (graph_)
    while (graph_->takeEvent(&code)) {
    }
  zyrMediaDevice::Release();
}

// Does Init and RenderFile in one go. Either failure becomes 3, and the caller only tests for
// nonzero.
int zyrAudioDevice::BuildMp3Graph() {
  if (Init() != 0) return 3;
  if (RenderFile() != 0) return 3;
  return 0;
}

// While TakeGraphEvents returns false the device is left as it is, though the function passed in
// may still raise a track end. Once it returns true, the device is released and marked stopped
// before the last track end is raised. The channel comes from ownerIndex because the track that
// ended need not be on the current channel.
void zyrAudioDevice::HandleGraphEvents() {
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  if (!TakeGraphEvents([this] { raiseTrackEnd(ownerIndex); })) return;
  SetNotify(false);
  Release();
  SetStatus(MEDIA_STOPPED);
  raiseTrackEnd(ownerIndex);
}

// Null for a number out of range as well as for an empty slot. The table keeps ownership, and no
// lock is taken here.
zyrAudioDevice* audioChannelDevice(int32_t channel) {
  return channel >= 0 && channel < AUDIO_CHANNELS ? g_audio.devices[channel] : nullptr;
}

// ---- subsystem --------------------------------------------------------------------------------------------------

int audioStart() {
  zeroGlobalsOnce(kGlobalsId, &g_audio, sizeof g_audio);
  g_audio.defaultVolume = configGetIntDefault("AudioVolDefault", 256);
  g_audio.scale = configGetIntDefault("AudioVolScale", 100);
  g_audio.channelCount = AUDIO_CHANNELS;
  g_audio.current = 0;
  g_audio.devicesInUse = 0;
  for (int i = 0; i < AUDIO_CHANNELS; ++i) {
    g_audio.devices[i] = nullptr;
    g_audio.scaled[i] = g_audio.defaultVolume;
    g_audio.unscaled[i] = g_audio.defaultVolume;
  }
  // Comes last, so the table is complete before the media service starts.
  mediaServiceStart();
  return 0;
}

void audioStop() {
  mediaServiceStop();
  {
    std::lock_guard<std::recursive_mutex> hold(mediaLock());
    // Devices are deleted before the block is zeroed; the other way round, their pointers would be
    // lost and they would never be freed.
    for (int i = 0; i < AUDIO_CHANNELS; ++i) destroyDevice(i);
  }
  zeroGlobals(kGlobalsId, &g_audio, sizeof g_audio);
}

// pauseOnUi works on the current channel, so the loop moves current along and puts it back at the
// end. A channel the application had paused itself is saved as 2, and therefore stays paused on
// resume.
void audioOnPause() {
  if (!started() || configGetBool("AudioAllowBackground", false)) return;
  const int32_t current = g_audio.current;
  for (int i = 0; i < AUDIO_CHANNELS; ++i) {
    g_audio.current = i;
    g_audio.savedStatus[i] = publicStatus(i);
    if (g_audio.savedStatus[i] == 1) runOnOsThread(pauseOnUi, 0);
  }
  g_audio.current = current;
}

void audioOnResume() {
  if (!started() || configGetBool("AudioAllowBackground", false)) return;
  const int32_t current = g_audio.current;
  for (int i = 0; i < AUDIO_CHANNELS; ++i) {
    if (g_audio.savedStatus[i] == 1) {
      g_audio.current = i;
      if (uiResult(runOnOsThread(resumeOnUi, 0)) != 0) break;  // this one and the later ones stay paused
    }
    // Cleared so that a second resume does not restart the channel. After the break above, the
    // saved 1 stays and the next call tries again.
    g_audio.savedStatus[i] = 0;
  }
  g_audio.current = current;
}

// ---- entries -----------------------------------------------------------------------------------------------------

int32_t zyrAudioGetInt(int32_t property) {
  // Asks whether the subsystem runs, so it is answered before the check that would raise an error.
  if (property == 6) return started() ? 1 : 0;
  if (!started()) return unavailable(0);
  const int32_t ch = g_audio.current;
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  const zyrAudioDevice* d = g_audio.devices[ch];
  switch (property) {
    case 0: return g_audio.unscaled[ch];
    case 1: return publicStatus(ch);
    case 2: {
      const int32_t status = publicStatus(ch);
      // A position is given only while playing (1) or paused (2). publicStatus takes the media
      // lock a second time here, which needs it to be recursive.
      return d && (status == 1 || status == 2) ? static_cast<int32_t>(d->PositionMs()) : 0;
    }
    case 3: return g_audio.defaultVolume;
    case 4: return ch;
    case 5: return g_audio.channelCount;
    case 7: return 0;
    case 8: return d ? static_cast<int32_t>(d->DurationMs()) : 0;
    case 9: return 0;
    default:
      errorRaise(ZYR_DEV_AUDIO, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
      return -1;
  }
}

int32_t zyrAudioSetInt(int32_t property, int32_t value) {
  if (!started()) return unavailable(1);
  const int32_t ch = g_audio.current;
  switch (property) {
    case 0: {
      if (value > 256) value = 256;
      if (value < 0) value = 0;
      std::lock_guard<std::recursive_mutex> hold(mediaLock());
      g_audio.unscaled[ch] = value;
      // With a scale of 50, a value of 300 is first cut to 256 and stored as 128. The product is
      // made in 64 bits because the scale comes from the configuration unchecked. Both volumes are
      // kept even without a device, and openAndPlayOnUi applies the scaled one to the next track.
      g_audio.scaled[ch] = static_cast<int32_t>(static_cast<int64_t>(g_audio.scale) * value / 100);
      if (zyrAudioDevice* d = g_audio.devices[ch]) d->SetVolume(mediaDeviceVolume(g_audio.scaled[ch]));
      return 0;
    }
    case 1: return fail(ZYR_ERR_PARAM, "It is not allowed to change the audio device status in this way.");
    case 2: {
      std::lock_guard<std::recursive_mutex> hold(mediaLock());
      zyrAudioDevice* d = g_audio.devices[ch];
      // Seeking needs a playing or paused track; otherwise the answer is 1 with no error raised.
      if (!d || d->GetStatus() == MEDIA_STOPPED || d->GetStatus() == MEDIA_FAILED) return 1;
      d->SetPositionMs(value);
      return 0;
    }
    case 4:
      if (value < 0 || value >= AUDIO_CHANNELS) {
        errorRaise(ZYR_DEV_AUDIO, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "Can't set channel to %d, max number of channels is %d",
                   value, AUDIO_CHANNELS);
        return 1;
      }
      // Only the index changes: a track on the channel left behind plays on.
      g_audio.current = value;
      return 0;
    default: return fail(ZYR_ERR_PARAM, nullptr);
  }
}

int32_t zyrAudioPlay(const char* path, int32_t repeatCount) {
  if (!started()) return unavailable(1);
  // Entered before stopStep, which may raise a track end: a play begun from within that is refused
  // while this one is under way.
  MediaPlayGuard play;
  if (!play.entered) return fail(kWrongState, "media play called recursively");
  MediaInCall inCall;
  // Runs before the path is checked, so even a null or http path ends the current track.
  stopStep();
  if (!path) return fail(ZYR_ERR_PARAM, nullptr);
  if (isHttp(path)) return fail(ZYR_ERR_UNSUPPORTED, "Attempted playback from http on a platform which doesn't support this.");
  char native[kNativeMax];
  if (!mediaNativePath(path, native, sizeof native)) {
    // With no native path, the file must at least open through zyrFileOpen; then the path is used
    // as given. It must leave room for the terminator: 256 characters fit, 257 are refused.
    const zyrFile probe = zyrFileOpen(path, "rb");
    if (!probe) return 1;
    zyrFileClose(probe);
    if (std::strlen(path) >= sizeof native) return fail(ZYR_ERR_PARAM, "path too long");
    std::strcpy(native, path);
  }
  const zyrFile file = zyrFileOpen(path, "rb");
  if (!file) return fail(ZYR_ERR_DEVICE, nullptr);
  uint8_t header[32];
  const uint32_t got = zyrFileRead(header, 1, sizeof header, file);
  int32_t format = mediaDetectAudioHeader(header, got);
  // The header bytes decide first; the file is walked only when they tell nothing. The inner scope
  // ends the source's life before the file is closed.
  if (format == CODEC_NONE) {
    MediaSourceFile source(file);
    format = codecFromProbe(source);
  }
  zyrFileClose(file);
  if (format == CODEC_NONE) {
    // Last resort, from the configuration: a positive number replaces the unknown format, but
    // still has to pass checkFormat.
    const int32_t fallback = configGetIntDefault("DefaultAudioFormat", 0);
    if (fallback > 0) format = fallback;
  }
  if (checkFormat(format) != 0) return 1;
  // Video stops only once the format is accepted, so a refused file leaves it playing. The step
  // gets a pointer to the local path buffer, which lasts because this call waits for the step's
  // result.
  zyrVideoStop();
  return uiResult(runOnOsThread(openAndPlayOnUi, 3, reinterpret_cast<intptr_t>(native),
                                static_cast<intptr_t>(repeatCount), static_cast<intptr_t>(format)));
}

int32_t zyrAudioPlayFromBuffer(const void* data, uint32_t length, int32_t repeatCount) {
  if (!started()) return unavailable(1);
  MediaPlayGuard play;
  if (!play.entered) return fail(kWrongState, "media play called recursively");
  MediaInCall inCall;
  stopStep();
  // A buffer must hold at least the 32 bytes that zyrAudioPlay reads as a header. Unlike there, an
  // unknown format has no configured fallback.
  if (!data || length < 32) return fail(ZYR_ERR_PARAM, nullptr);
  int32_t format = mediaDetectAudioHeader(static_cast<const uint8_t*>(data), length);
  if (format == CODEC_NONE) {
    MediaSourceMemory source(data, length);
    format = codecFromProbe(source);
  }
  if (checkFormat(format) != 0) return 1;
  zyrVideoStop();
  return uiResult(runOnOsThread(playBufferOnUi, 4, reinterpret_cast<intptr_t>(data), static_cast<intptr_t>(length),
                                static_cast<intptr_t>(repeatCount), static_cast<intptr_t>(format)));
}

int32_t zyrAudioPause(void) {
  if (!started()) return unavailable(1);
  if (publicStatus(g_audio.current) != 1) return fail(kWrongState, nullptr);
  return uiResult(runOnOsThread(pauseOnUi, 0));
}

int32_t zyrAudioResume(void) {
  if (!started()) return unavailable(1);
  // Public status 2 is paused. resumeOnUi checks the device again on the UI thread.
  if (publicStatus(g_audio.current) != 2) return fail(kWrongState, nullptr);
  return uiResult(runOnOsThread(resumeOnUi, 0));
}

void zyrAudioStop(void) {
  if (!started()) {
    unavailable(0);
    return;
  }
  MediaInCall inCall;
  stopStep();
}

bool zyrAudioIsPlaying(void) {
  // Raises the error and answers false, since unavailable hands back the 0 it was given.
  if (!started()) return unavailable(0) != 0;
  return publicStatus(g_audio.current) == 1;
}

bool zyrAudioIsCodecSupported(int32_t codec) {
  if (!started()) return false;
  // This range keeps the index into kKeys valid: codec 1 reads the first key and codec 8 the last,
  // so the keys must stay in the order of the codec numbers.
  if (codec < 0 || codec > 8) {
    errorRaise(ZYR_DEV_AUDIO, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "enum out of range");
    return false;
  }
  if (codec == 0) return false;
  static const char* const kKeys[] = {"WinMobAudioSupportMIDI", "WinMobAudioSupportMP3", "WinMobAudioSupportAAC",
                                      "WinMobAudioSupportAACPLUS", "WinMobAudioSupportQCP", "WinMobAudioSupportPCM",
                                      "WinMobAudioSupportSPF", "WinMobAudioSupportAMR"};
  int32_t value = 0;
  // A configured value wins over the defaults below, and only its low byte counts: 1 means
  // supported, while 256 has a low byte of 0 and means not supported.
  if (configGetIntOut(kKeys[codec - 1], &value) == 0) return (value & 0xFF) != 0;
  return codec == CODEC_MIDI || codec == CODEC_MP3 || codec == CODEC_PCM;
}
