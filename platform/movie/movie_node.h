// What a value refers to inside a movie: a clip or text field of the file, or an object or array
// made while the movie runs. Only the runtime's own sources include this.
#pragma once
#include "flash/movie.h"

namespace movie {

class Node : public RefCounted {
 public:
  enum class Kind : uint8_t { Clip, Text, Object, Array };
  Node(Movie* owner, Kind k) : kind(k), movie(owner) {
    if (movie) movie->Track(this);
  }
  ~Node() override {
    if (movie) movie->Untrack(this);
  }

  bool IsClip() const { return kind == Kind::Clip || kind == Kind::Text; }
  const FileClip* File() const {
    return movie && clipIndex >= 0 ? &movie->GetDefinition()->GetDesc().clips[clipIndex] : nullptr;
  }
  const char* Path() const {
    if (const FileClip* f = File()) return f->path.c_str();
    return kind == Kind::Array ? "array" : kind == Kind::Object ? "object" : "(gone)";
  }
  Value* FindMember(const char* name) {
    for (auto& m : members)
      if (m.first == name) return &m.second;
    return nullptr;
  }

  Kind kind;
  Movie* movie;        // null once the movie is gone
  int clipIndex = -1;  // in the file's clip list
  float x = 0, y = 0, w = 0, h = 0;
  float alpha = 1;
  float scale = 1;  // drawn at this many times its size, its children with it (a "fit=" effect)
  bool visible = true;
  bool enabled = true;
  int frame = -1;  // index of the current frame label; -1 before any
  bool playing = true;
  String text;
  String picture;  // the picture file a "picture=" effect gave the clip; empty: its colour
  Vec<std::pair<String, Value>> members;
  Vec<Value> elements;
};

}  // namespace movie
