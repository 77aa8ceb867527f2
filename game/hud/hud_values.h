// Reaching into the movie from the HUD's panels: a member found by its path of names below a clip,
// and a function of a clip invoked with a list of arguments. A clip the movie does not have stays
// an undefined value, and invoking on it does nothing, so a panel bound to a movie that lacks some
// of its clips keeps working with the rest.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "flash/movie.h"

// The member at the end of the path ("mov_Wrapper", "txt_Title", "content"); undefined when any
// step is missing.
inline movie::Value HudMemberPath(const movie::Value& from, std::initializer_list<const char*> path) {
  movie::Value at = from;
  for (const char* name : path) {
    movie::Value next;
    if (!at.IsObject() || !at.GetMember(name, &next)) return movie::Value();
    at = next;
  }
  return at;
}

// Invokes the function on the clip (nothing when the clip is undefined); the result is not read.
inline void HudInvoke(movie::Value& clip, const char* name, std::initializer_list<movie::Value> args = {}) {
  if (clip.IsObject()) clip.Invoke(name, nullptr, args.begin(), static_cast<uint32_t>(args.size()));
}

// Shows or hides the clip (nothing when it is undefined). The movie declares the panels the game
// brings in later hidden, and their entry and exit animations only play: a panel shows its clip as
// it opens and hides it as it closes, or a player could never see or press it.
inline void HudShowClip(movie::Value& clip, bool shown) {
  if (clip.IsObject()) clip.SetMember("visible", movie::Value(shown));
}
