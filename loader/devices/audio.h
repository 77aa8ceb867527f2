// The audio player (device 3): whole tracks from a path or from memory on 16 channels, each with
// its own zyrAudioDevice (media.h), with volume (scaled by "AudioVolScale" for the device), position,
// pause, resume, repeats and the track-end callback (id 2, data: the channel as one int32_t).
// Every graph step runs on the UI thread; playing audio stops video.
//
// Settings read: [ZYR] AudioVolDefault, AudioVolScale, AudioAllowBackground, DefaultAudioFormat,
// WinMobAudioSupportMIDI ... WinMobAudioSupportAMR.
#pragma once
#include <cstdint>

#include "media.h"

constexpr int AUDIO_CHANNELS = 16;
constexpr int32_t AUDIO_CALLBACK_TRACK_END = 2;

class zyrAudioDevice : public zyrMediaDevice {
 public:
  explicit zyrAudioDevice(int32_t channel) { ownerIndex = channel; }
  ~zyrAudioDevice() override;
  int Init() override;
  void Release() override;
  void HandleGraphEvents() override;
  // The graph an MP3 needs: Init, then the file loaded and rendered. 0 or 3.
  int BuildMp3Graph();
};

// The application pauses and resumes (unless "AudioAllowBackground").
void audioOnPause();
void audioOnResume();
// The device of a channel, or null (for tests and the video player).
zyrAudioDevice* audioChannelDevice(int32_t channel);
