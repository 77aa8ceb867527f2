// The sound interfaces a host gives the movie runtime: a renderer that makes samples and plays them
// on channels. Movie files here carry no sound, so the runtime itself never calls them; the host's
// renderer still answers the whole interface.
#pragma once
#include <cstdint>

#include "flash/movie_base.h"

namespace movie {

class SoundRenderer;

class SoundSample : public RefCounted {
 public:
  virtual bool IsValid() const = 0;
};

class SoundChannel : public RefCounted {
 public:
  virtual SoundRenderer* GetSoundRenderer() const = 0;
  virtual SoundSample* GetSample() const = 0;
  virtual void Stop() = 0;
  virtual void Pause(bool pause) = 0;
  virtual bool IsPlaying() const = 0;
  virtual void SetPosition(float seconds) = 0;
  virtual float GetPosition() = 0;
  virtual void SetVolume(float volume) = 0;
  virtual float GetVolume() = 0;
  virtual void SetPan(float pan) = 0;
  virtual float GetPan() = 0;
  virtual void SetTransforms(const float* transforms, uint32_t count) = 0;
  virtual uint32_t GetBytesPlayed() = 0;
};

class SoundRenderer : public RefCounted {
 public:
  // Writes the driver's capability bits; false when there is nowhere to write them.
  virtual bool GetDriverCaps(uint32_t* caps) = 0;
  virtual SoundSample* CreateSampleFromFile(const char* path, bool streaming) = 0;
  virtual SoundSample* CreateSampleFromData(uint32_t format, const void* data, uint32_t size, uint32_t rate) = 0;
  virtual SoundSample* CreateSampleFromSource(void* source, uint32_t channels, uint32_t rate) = 0;
  virtual SoundChannel* PlaySample(SoundSample* sample, bool paused) = 0;
  virtual float GetMasterVolume() = 0;
  virtual void SetMasterVolume(float volume) = 0;
  // Seconds until the renderer wants its next update.
  virtual float Update() = 0;
  virtual void Mute(bool mute) = 0;
};

}  // namespace movie
