// The mixer: command processing, channel rendering with 12-bit interpolation, fades, generators
// and callbacks, and the mix of all channels into one buffer.
#include "mixer.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace {

// Channel sums and volume products are computed in 32 bits and clipped here, so 30000 + 10000
// gives 32767 instead of wrapping to a negative sample.
inline int16_t saturate(int32_t value) {
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return static_cast<int16_t>(value);
}

int32_t callDirect(zyrCallback fn, void* data, void* user, bool) { return fn(data, user); }

// Reverses mixerPutPointer: the low word comes first. The value is put together in 64 bits, since
// shifting a 32-bit word by 32 would be undefined.
const void* takePointer(const uint32_t* words) {
  const uint64_t value = static_cast<uint64_t>(words[0]) | (static_cast<uint64_t>(words[1]) << 32);
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(value));
}

// Arguments each command carries.
int argumentCount(uint32_t command) {
  // These counts must match what the senders queue. mixerProcessCommands takes this many words
  // without looking for the end marker, so a pointer half or a volume that happens to equal the
  // marker is still read as an argument.
  switch (command) {
    case MIXER_PLAY: return 7;
    case MIXER_SET_VOLUME:
    case MIXER_SET_RATE: return 1;
    case MIXER_IGNORED: return 2;
    case MIXER_SAMPLE_END_FN:
    case MIXER_MONO_GEN_FN:
    case MIXER_STEREO_GEN_FN:
    case MIXER_STOP_FN: return 4;
    default: return 0;
  }
}

// Grows only, so a steady frame count allocates once. When realloc fails the old buffer and its
// size stay as they were, and the caller must skip the work that needed the room.
bool growBuffer(int16_t** buffer, size_t* samples, size_t wanted) {
  if (*samples >= wanted) return true;
  auto* grown = static_cast<int16_t*>(std::realloc(*buffer, wanted * sizeof(int16_t)));
  if (!grown) return false;
  *buffer = grown;
  *samples = wanted;
  return true;
}

// ---- channel state --------------------------------------------------------------------------------

void clearFade(MixerChannel& c) {
  c.fadeActive = false;
  c.fadeCounter = 0;
  c.fadeStepsLeft = 0;
}

// Restarts the fade from its first step, even when another is under way. With no fade steps
// configured the channel is left without an active fade, so mixerMix acts on a stop or pause at
// once; this also keeps applyFade from dividing by a zero length.
void startFade(const Mixer& m, MixerChannel& c, bool in) {
  if (m.fadeSteps <= 0) {
    clearFade(c);
    return;
  }
  c.fadeActive = true;
  c.fadeIn = in;
  c.fadeStepsLeft = static_cast<int16_t>(m.fadeSteps);
  c.fadeCounter = 0;
}

// The channel ends: it goes idle first, so a stop callback that plays again sees it free.
void endChannel(Mixer& m, MixerChannel& c) {
  c.current = nullptr;
  c.hasHeld = false;
  clearFade(c);
  if (c.stopFn) {
    zyrSoundStopInfo info{c.number, {0, 0, 0}};
    m.call(c.stopFn, &info, c.stopUser, false);
  }
}

// The end of the channel's data (overshoot: whole samples the position went past the end).
void endOfSample(Mixer& m, MixerChannel& c, bool generator, int64_t overshoot) {
  // -1 means endless and is never counted down here. A play with 3 repeats goes 3, 2, 1, 0, and
  // without a sample-end callback the channel ends at 0.
  if (c.repeatsLeft != -1) --c.repeatsLeft;
  if (generator) c.current = c.end;
  // With a callback registered, its result decides whether the channel goes on, not the repeat
  // count: 0 ends the channel, anything else continues, either with the new samples it put into
  // info or from the loop start.
  if (c.sampleEndFn) {
    zyrSoundSampleEndInfo info{c.number, c.repeatsLeft, nullptr, 0};
    const int32_t result = m.call(c.sampleEndFn, &info, c.sampleEndUser, false);
    if (result == 0) {
      endChannel(m, c);
      return;
    }
    if (info.newSamples && info.newSampleCount > 0) {
      c.loopStart = info.newSamples;
      c.end = info.newSamples + info.newSampleCount;
      // Keeps the pitch steady across the join: a position 2 samples past the old end starts 2
      // samples into the new block, unless the block is too short for that.
      c.current = info.newSamples + (overshoot < info.newSampleCount ? overshoot : 0);
      return;
    }
  } else if (c.repeatsLeft == 0) {
    endChannel(m, c);
    return;
  }
  // The first pass runs from the play's start, later ones from loopStart. The remainder keeps a
  // large overshoot inside the loop: 7 samples over with a loop of 5 lands on sample 2.
  const int64_t loopLength = c.end - c.loopStart;
  c.current = c.loopStart + (loopLength > 0 ? overshoot % loopLength : 0);
}

// ---- rendering one channel into a zeroed buffer -----------------------------------------------------

void renderCopy(Mixer& m, MixerChannel& c, int16_t* out, int wanted) {
  int produced = 0;
  while (produced < wanted && c.current) {
    // Catches a channel whose data is already used up, such as a play with start equal to end,
    // before a count is taken from it.
    if (c.current >= c.end) {
      endOfSample(m, c, false, 0);
      continue;
    }
    int count = static_cast<int>(c.end - c.current);
    if (count > wanted - produced) count = wanted - produced;
    const int32_t volume = c.volume;
    // 256 is unity gain, so the samples are copied unchanged. At volume 0 nothing is written, as
    // the buffer arrives zeroed, but the position below still advances.
    if (volume == 256) {
      std::memcpy(out + produced, c.current, static_cast<size_t>(count) * sizeof(int16_t));
    } else if (volume != 0) {
      for (int i = 0; i < count; ++i) out[produced + i] = saturate((c.current[i] * volume) >> 8);
    }
    c.current += count;
    produced += count;
    // Reports the end as soon as the last sample is taken, even when the output is full, so the
    // callback need not wait for the next mix.
    if (c.current >= c.end) endOfSample(m, c, false, 0);
  }
}

// Each output sample lies between two neighbours, weighted by fraction: a = 100, b = 200 and
// fraction 1024 give 125. The product fits 32 bits, as 65535 * 4095 is about 268 million. Whole
// samples carry from fraction into current, leaving fraction in 0..4095 for the next output.
void renderInterpolated(Mixer& m, MixerChannel& c, int16_t* out, int wanted) {
  int produced = 0;
  while (produced < wanted && c.current) {
    int32_t value;
    if (c.hasHeld) {
      // Between the last sample of the previous pass and the first of the new position.
      const int32_t a = c.held;
      const int32_t b = *c.current;
      value = a + (((b - a) * static_cast<int32_t>(c.fraction)) >> 12);
      c.fraction += c.step;
      // The gap from the held sample to *current counts as one input sample, so 4096 is taken off
      // before current moves. With fraction 0 and step 10240, 6144 remains: current advances by 1
      // and fraction becomes 2048.
      if (c.fraction >= 4096) {
        c.fraction -= 4096;
        c.hasHeld = false;
        c.current += c.fraction >> 12;
        c.fraction &= 4095;
      }
    } else if (c.current + 1 < c.end) {
      const int32_t a = c.current[0];
      const int32_t b = c.current[1];
      value = a + (((b - a) * static_cast<int32_t>(c.fraction)) >> 12);
      c.fraction += c.step;
      c.current += c.fraction >> 12;
      c.fraction &= 4095;
    } else if (c.current + 1 == c.end) {
      if (c.repeatsLeft != 1) {
        // More follows: hold the last sample and blend into whatever comes next.
        const int16_t last = *c.current;
        endOfSample(m, c, false, 0);
        // endOfSample may have ended the channel, and then there is nothing to blend into.
        if (!c.current) break;
        c.held = last;
        c.hasHeld = true;
        continue;
      }
      // The last pass: fade the last sample toward zero until the position passes the end.
      value = (static_cast<int32_t>(*c.current) * static_cast<int32_t>(4096 - c.fraction)) >> 12;
      // At fraction 1024 a last sample of 1000 comes out as 750. Once current reaches the end, the
      // branch below reports it with the overshoot.
      c.fraction += c.step;
      c.current += c.fraction >> 12;
      c.fraction &= 4095;
    } else {
      // A step above 4096 can jump past the end, so the distance is handed on and the next pass
      // starts at the matching place.
      endOfSample(m, c, false, c.current - c.end);
      continue;
    }
    out[produced++] = saturate((value * c.volume) >> 8);
  }
}

// The generator writes straight into the channel's buffer and may be called several times for one
// mix, each time for the frames still missing. It sees current as its source, but the position is
// not advanced by what it produces; only endOfSample moves it.
void renderGenerator(Mixer& m, MixerChannel& c, int16_t* out, int wanted, bool stereo) {
  zyrCallback fn = stereo ? c.stereoGenFn : c.monoGenFn;
  void* user = stereo ? c.stereoGenUser : c.monoGenUser;
  const int width = stereo ? 2 : 1;
  int produced = 0;
  while (produced < wanted && c.current) {
    zyrSoundGenerateInfo info{};
    info.channel = c.number;
    info.target = out + produced * width;
    info.wanted = wanted - produced;
    info.mix = 0;
    info.source = c.current;
    info.sourceLeft = static_cast<int32_t>(c.end - c.current);
    info.stereo = stereo ? 1 : 0;
    int32_t got = m.call(fn, &info, user, true);
    // The returned count is application data. Clamping it keeps the next target address within the
    // buffer.
    if (got < 0) got = 0;
    if (got > wanted - produced) got = wanted - produced;
    produced += got;
    if (info.endOfSample) {
      endOfSample(m, c, true, 0);
    } else if (got == 0) {
      break;  // a generator that produces nothing would be asked again for ever
    }
  }
}

// Fade gain over the rendered frames; the counter runs on across renders.
void applyFade(MixerChannel& c, int16_t* samples, int frames, int width, int32_t length) {
  int silentFrom = -1;
  for (int f = 0; f < frames; ++f) {
    // A step is taken on the first frame and then every 20 frames. With 15 steps a fade-out starts
    // at gain 14/15 and a fade-in at 1/15, and either finishes after 14 * 20 = 280 frames.
    if (c.fadeCounter % MIXER_FADE_STEP_FRAMES == 0) {
      --c.fadeStepsLeft;
      if (c.fadeStepsLeft <= 0) {
        c.fadeActive = false;
        if (!c.fadeIn) silentFrom = f;
        break;
      }
    }
    const int32_t gain = c.fadeIn ? length - c.fadeStepsLeft : c.fadeStepsLeft;
    for (int k = 0; k < width; ++k) samples[f * width + k] = static_cast<int16_t>(samples[f * width + k] * gain / length);
    ++c.fadeCounter;
  }
  // The channel is stopped or held only at the next mix, so the rest of this buffer must be
  // silenced here. After a fade-in the rest simply stays at full gain.
  if (silentFrom >= 0)
    std::memset(samples + silentFrom * width, 0, static_cast<size_t>((frames - silentFrom) * width) * sizeof(int16_t));
}

void addInto(int16_t* target, const int16_t* source, int count) {
  for (int i = 0; i < count; ++i) target[i] = saturate(target[i] + source[i]);
}

// ---- commands ------------------------------------------------------------------------------------------

void applyPlay(Mixer& m, MixerChannel& c, const uint32_t* a) {
  // A play replaces whatever the channel was doing, without calling its stop callback, and cancels
  // an earlier pause or stop. It starts at full gain, with no fade-in.
  c.paused = false;
  clearFade(c);
  c.stopRequested = false;
  c.step = mixerStepFor(m, c.rate);
  c.volume = static_cast<int16_t>(c.playVolume);
  m.pendingMask.fetch_and(~(1u << c.number));
  const auto* start = static_cast<const int16_t*>(takePointer(a));
  c.end = static_cast<const int16_t*>(takePointer(a + 2));
  const auto repeats = static_cast<int32_t>(a[4]);
  c.loopStart = static_cast<const int16_t*>(takePointer(a + 5));
  // Zero repeats means endless, which endOfSample knows as -1.
  c.repeatForever = repeats == 0;
  c.repeatsLeft = repeats == 0 ? -1 : repeats;
  c.fraction = 0;
  c.hasHeld = false;
  c.current = start;
  m.usedMask.fetch_or(1u << c.number);
}

// Only marks the stop. The channel plays on through the fade, and mixerMix ends it, with its stop
// callback, once no fade is active. On an idle channel the mark has no effect, and the next play
// clears it.
void applyStop(Mixer& m, MixerChannel& c) {
  c.stopRequested = true;
  if (c.current) startFade(m, c, false);
}

void applyPause(Mixer& m, MixerChannel& c) {
  c.paused = true;
  if (c.current) startFade(m, c, false);
}

// Also takes back a stop that has not yet been carried out, so a channel still fading out goes on
// playing.
void applyResume(Mixer& m, MixerChannel& c) {
  c.stopRequested = false;
  c.paused = false;
  if (c.current) startFade(m, c, true);
}

void applyCallback(MixerChannel& c, uint32_t command, const uint32_t* a) {
  // A null function unregisters, since the callbacks are tested before use.
  auto fn = reinterpret_cast<zyrCallback>(const_cast<void*>(takePointer(a)));
  void* user = const_cast<void*>(takePointer(a + 2));
  switch (command) {
    case MIXER_SAMPLE_END_FN: c.sampleEndFn = fn; c.sampleEndUser = user; break;
    case MIXER_MONO_GEN_FN: c.monoGenFn = fn; c.monoGenUser = user; break;
    case MIXER_STEREO_GEN_FN: c.stereoGenFn = fn; c.stereoGenUser = user; break;
    case MIXER_STOP_FN: c.stopFn = fn; c.stopUser = user; break;
    default: break;
  }
}

void forEachChannel(Mixer& m, void (*fn)(Mixer&, MixerChannel&)) {
  for (int i = 0; i < m.channelCount; ++i) fn(m, *m.channels[i]);
}

}  // namespace

// ---- public ------------------------------------------------------------------------------------------------

int32_t mixerFadeStepsFor(int32_t durationMs) {
  // Durations below 20 give 0 steps, which means no fades; the cap of 2500 gives 125 steps, well
  // within the 16-bit step counter.
  if (durationMs < 0) return MIXER_DEFAULT_FADE_STEPS;
  if (durationMs > 2500) durationMs = 2500;
  return durationMs / MIXER_FADE_STEP_FRAMES;
}

Mixer* mixerCreate(int32_t outputRate, bool stereo, int32_t fadeSteps) {
  // The parentheses zero the whole structure. The null channel slots let mixerDestroy clean up a
  // half-built mixer, and null extra and report mean not set.
  auto* m = new (std::nothrow) Mixer();
  if (!m) return nullptr;
  m->masterVolume.store(255);
  m->outputRate = outputRate;
  // 1048576 is 4096 * 256: the 4096 is the unity step, and mixerStepFor shifts the 256 out again.
  // outputRate must not be zero.
  m->rateFactor = 1048576 / outputRate;
  m->channelCount = MIXER_CHANNELS;
  m->defaultRate = MIXER_START_RATE;
  m->stereo = stereo;
  m->fadeSteps = fadeSteps;
  m->call = callDirect;
  for (int i = 0; i < MIXER_CHANNELS; ++i) {
    auto* c = new (std::nothrow) MixerChannel();
    if (!c) {
      mixerDestroy(m);
      return nullptr;
    }
    c->number = i;
    c->rate = MIXER_START_RATE;
    c->publicVolume = 256;
    c->playVolume = 256;
    c->volume = 256;
    c->step = mixerStepFor(*m, c->rate);
    m->channels[i] = c;
  }
  return m;
}

// Nobody may be mixing or sending any more. The PCM data the channels point at belongs to the
// application and is not freed; the scratch buffers come from realloc, hence free.
void mixerDestroy(Mixer* mixer) {
  if (!mixer) return;
  for (MixerChannel* c : mixer->channels) delete c;
  std::free(mixer->monoScratch);
  std::free(mixer->channelScratch);
  delete mixer;
}

uint16_t mixerStepFor(const Mixer& mixer, int32_t rate) {
  // The rounded-down factor would miss unity: at 48000 Hz it is 21, and 48000 * 21 >> 8 is 3937.
  // The exact 4096 is what makes mixerMix choose the plain copy.
  if (rate == mixer.outputRate) return 4096;
  const int64_t step = (static_cast<int64_t>(rate) * mixer.rateFactor) >> 8;
  return static_cast<uint16_t>(step & 0xFFFF);
}

int mixerRingFree(const Mixer& mixer) {
  // The unsigned difference stays right after the write index has wrapped: write 4 and read 250
  // give 10 words used. One word is always left empty, because equal indexes mean an empty ring.
  const uint32_t used = (mixer.writeIndex.load(std::memory_order_acquire) -
                         mixer.readIndex.load(std::memory_order_acquire)) % MIXER_RING_WORDS;
  return MIXER_RING_WORDS - 1 - static_cast<int>(used);
}

bool mixerTryQueue(Mixer& mixer, uint32_t command, int32_t channel, const uint32_t* args, int count) {
  std::lock_guard<std::mutex> hold(mixer.sendLock);
  // Two extra words for the header and the end marker, so a play takes 9.
  if (mixerRingFree(mixer) < count + 2) return false;
  uint32_t w = mixer.writeIndex.load(std::memory_order_relaxed);
  mixer.ring[w] = (command << 16) | (static_cast<uint32_t>(channel) & 0xFFFF);
  w = (w + 1) % MIXER_RING_WORDS;
  for (int i = 0; i < count; ++i) {
    mixer.ring[w] = args[i];
    w = (w + 1) % MIXER_RING_WORDS;
  }
  mixer.ring[w] = MIXER_END_MARKER;
  w = (w + 1) % MIXER_RING_WORDS;
  // Published last and with release order, so the mixing side sees either the whole command or
  // none of it.
  mixer.writeIndex.store(w, std::memory_order_release);
  return true;
}

void mixerSend(Mixer& mixer, uint32_t command, int32_t channel, const uint32_t* args, int count,
               MixerWaitFn wait, MixerAbandonFn abandon, void* context) {
  // A dropped stop or unregister would leave the mixer reading samples, or calling functions, that
  // the application has already freed: the sender waits as long as it takes.
  const auto start = std::chrono::steady_clock::now();
  bool reported = false;
  // The send lock is held only within each try, so other producers can get their commands in while
  // this one waits.
  while (!mixerTryQueue(mixer, command, channel, args, count)) {
    if (abandon && abandon(context)) return;
    if (!reported && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(1000)) {
      reported = true;
      if (mixer.report) mixer.report("Sound command queue full for a second; still waiting for the mixer\n");
    }
    if (wait) wait(context);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void mixerProcessCommands(Mixer& m) {
  uint32_t r = m.readIndex.load(std::memory_order_relaxed);
  // Taken once: commands queued while this runs, for instance by a callback or another thread, are
  // left for the next call.
  const uint32_t w = m.writeIndex.load(std::memory_order_acquire);
  while (r != w) {
    const uint32_t header = m.ring[r];
    r = (r + 1) % MIXER_RING_WORDS;
    const uint32_t command = header >> 16;
    const uint32_t number = header & 0xFFFF;
    uint32_t args[8] = {};
    const int count = argumentCount(command);
    for (int i = 0; i < count && r != w; ++i) {
      args[i] = m.ring[r];
      r = (r + 1) % MIXER_RING_WORDS;
    }
    // Skips to the marker, so an unknown command or one with extra words does not upset the
    // reading of the next.
    while (r != w) {
      const uint32_t word = m.ring[r];
      r = (r + 1) % MIXER_RING_WORDS;
      if (word == MIXER_END_MARKER) break;
    }
    // A channel number out of range gives null, and the commands for a single channel then do
    // nothing. Those for all channels ignore the number.
    MixerChannel* c = number < static_cast<uint32_t>(m.channelCount) ? m.channels[number] : nullptr;
    switch (command) {
      case MIXER_PLAY: if (c) applyPlay(m, *c, args); break;
      case MIXER_STOP: if (c) applyStop(m, *c); break;
      case MIXER_STOP_ALL: forEachChannel(m, applyStop); break;
      case MIXER_SET_VOLUME:
        if (c) {
          c->playVolume = static_cast<int32_t>(args[0]);
          c->volume = static_cast<int16_t>(args[0]);
        }
        break;
      case MIXER_RETAKE_VOLUMES:
        for (int i = 0; i < m.channelCount; ++i) m.channels[i]->volume = static_cast<int16_t>(m.channels[i]->playVolume);
        break;
      case MIXER_PAUSE: if (c) applyPause(m, *c); break;
      case MIXER_RESUME: if (c) applyResume(m, *c); break;
      case MIXER_PAUSE_ALL: forEachChannel(m, applyPause); break;
      case MIXER_RESUME_ALL: forEachChannel(m, applyResume); break;
      case MIXER_SET_RATE:
        if (c) {
          c->rate = static_cast<int32_t>(args[0]);
          c->step = mixerStepFor(m, c->rate);
        }
        break;
      case MIXER_SAMPLE_END_FN:
      case MIXER_MONO_GEN_FN:
      case MIXER_STEREO_GEN_FN:
      case MIXER_STOP_FN:
        if (c) applyCallback(*c, command, args);
        break;
      case MIXER_CLEAR_CALLBACKS:
        for (int i = 0; i < m.channelCount; ++i) {
          MixerChannel& each = *m.channels[i];
          each.sampleEndFn = nullptr;
          each.monoGenFn = nullptr;
          each.stopFn = nullptr;
        }
        break;
      default: break;
    }
  }
  // The room is given back only after the whole batch, so a waiting producer sees none of it
  // before this.
  m.readIndex.store(r, std::memory_order_release);
}

void mixerMix(Mixer& m, int16_t* out, int frames) {
  mixerProcessCommands(m);
  if (frames <= 0) return;
  const int width = m.stereo ? 2 : 1;
  std::memset(out, 0, static_cast<size_t>(frames * width) * sizeof(int16_t));
  // In stereo, mono channels are summed in their own buffer and copied to both sides at the end;
  // only stereo generators write pairs straight into out.
  if (m.stereo) {
    size_t samples = m.monoScratchBytes / sizeof(int16_t);
    if (growBuffer(&m.monoScratch, &samples, static_cast<size_t>(frames)))
      m.monoScratchBytes = samples * sizeof(int16_t);
    if (samples < static_cast<size_t>(frames)) return;  // no memory: silence this round
    std::memset(m.monoScratch, 0, static_cast<size_t>(frames) * sizeof(int16_t));
  }
  if (!growBuffer(&m.channelScratch, &m.channelScratchSamples, static_cast<size_t>(frames * 2))) return;

  uint32_t playing = 0;
  for (int i = m.channelCount - 1; i >= 0; --i) {
    MixerChannel& c = *m.channels[i];
    if (!c.current) continue;
    // A stop or pause waits here until its fade has run out. A paused channel keeps its position
    // and still counts as playing.
    if (!c.fadeActive) {
      if (c.stopRequested) {
        c.stopRequested = false;
        endChannel(m, c);
        continue;
      }
      if (c.paused) {
        playing |= 1u << i;
        continue;
      }
    }
    // Stereo generators are used only with stereo output, and come before a mono generator on the
    // same channel.
    const bool stereoGen = m.stereo && c.stereoGenFn;
    const bool generator = stereoGen || c.monoGenFn;
    const int channelWidth = stereoGen ? 2 : 1;
    int16_t* buffer = m.channelScratch;
    std::memset(buffer, 0, static_cast<size_t>(frames * channelWidth) * sizeof(int16_t));
    if (generator) renderGenerator(m, c, buffer, frames, stereoGen);
    else if (c.step == 4096) renderCopy(m, c, buffer, frames);
    else renderInterpolated(m, c, buffer, frames);
    // The channel may have ended while rendering. What it produced before that is still added
    // below.
    if (!c.current) {
      clearFade(c);
    } else {
      if (c.fadeActive) applyFade(c, buffer, frames, channelWidth, m.fadeSteps);
      playing |= 1u << i;
    }
    if (stereoGen || !m.stereo) addInto(out, buffer, frames * channelWidth);
    else addInto(m.monoScratch, buffer, frames);
  }
  if (m.stereo)
    for (int f = 0; f < frames; ++f) {
      out[2 * f] = saturate(out[2 * f] + m.monoScratch[f]);
      out[2 * f + 1] = saturate(out[2 * f + 1] + m.monoScratch[f]);
    }
  if (m.extra) m.extra(out, frames, m.stereo, m.outputRate, m.extraUser);
  const int32_t master = m.masterVolume.load(std::memory_order_relaxed);
  // 256 would leave the samples unchanged, so the pass is skipped. The starting value 255 turns
  // 1000 into 996.
  if (master != 256)
    for (int i = 0; i < frames * width; ++i) out[i] = static_cast<int16_t>((out[i] * master) >> 8);
  // Replaces the whole mask, which drops the channels that ended in this mix, while those with a
  // play still queued remain marked as used.
  m.usedMask.store(playing | m.pendingMask.load());
}
