// The movie text file (platform/movie/FORMAT.md): read whole from bytes into a description of the stage, its
// clips and text fields, their members, functions and reactions. The bytes come from outside, so
// every line, name, nesting depth and count is bounded, and a file that breaks any rule is refused
// whole with the line and the reason; nothing of a refused file is kept.
#pragma once
#include <cstddef>
#include <cstdint>

#include "flash/movie_base.h"

namespace movie {

// Bounds of a movie file.
constexpr size_t kMovieFileMaxBytes = 1u << 20;
constexpr int kMovieLineMax = 1024;       // characters of one line, without its end
constexpr int kMovieNameMax = 64;         // one name: a path component, member, function, label, font
constexpr int kMovieDepthMax = 32;        // path components below the root
constexpr int kMovieClipsMax = 1024;      // clips and text fields together
constexpr int kMovieMembersMax = 4096;
constexpr int kMovieFunctionsMax = 4096;
constexpr int kMovieReactionsMax = 1024;
constexpr int kMovieEffectsMax = 1024;
constexpr int kMovieLabelsMax = 64;       // frame labels of one clip
constexpr int kMovieArgumentsMax = 8;     // arguments of one reaction's call
constexpr int kMovieStageMax = 16384;     // stage width and height

// The kinds of value the runtime knows.
enum class ValueType : uint8_t { Undefined, Null, Boolean, Number, String, Object, Clip, Array };

// A value written in the file: a member's initial value, a function's result or an argument of a
// reaction's call. Clips are named by path; "coords" results are the clip's own stage position.
struct FileValue {
  enum class Kind : uint8_t { Undefined, Boolean, Number, String, Clip, Point, Coords };
  Kind kind = Kind::Undefined;
  bool boolean = false;
  double number = 0;
  double x = 0, y = 0;  // Point
  String text;          // String; Clip: the path
};

struct FileClip {
  String path;    // "root" or a parent's path, '.', the name
  int parent;     // index in the clip list; -1 for the root
  bool isText;
  float x, y, w, h;  // relative to the parent, in stage pixels
  uint32_t colour;   // 0xRRGGBB: a clip's fill, a text field's text
  bool filled;       // a clip given a colour is drawn as a quad of it; others only hold children
  float alpha;       // 0..1
  bool visible;
  Vec<String> labels;
  // Text fields.
  String font;
  float size;
  String text;
};

struct FileMember {
  int clip;
  String name;
  FileValue value;
};

struct FileFunction {
  int clip;
  String name;
  FileValue result;  // Undefined: none
};

struct FileReaction {
  enum class Trigger : uint8_t { FirstAdvance, AfterInvoke, Click };
  Trigger trigger;
  int clip;       // AfterInvoke, Click: the clip; FirstAdvance: -1
  String function;  // AfterInvoke: the function's name
  String call;      // the ExternalInterface method raised
  Vec<FileValue> arguments;
};

// What invoking a function does to a clip of the movie, besides answering its result: the movie
// has no script, so a function that shows a figure or a state says here where it shows it.
struct FileEffect {
  enum class Kind : uint8_t { Text, Show, Hide, Share, Picture, Fit };
  // The effect holds only for a call whose argument (0-based) shows as this text, as a text field
  // would show it: one function carries several states, and each state shows its own children.
  struct Condition {
    int argument;
    String shown;
  };
  int clip;         // the clip the function is invoked on
  String function;
  Kind kind;
  int target;       // the clip or text field it acts on
  Vec<Condition> conditions;  // all must hold
  // The argument (0-based) a text, share or picture takes: a call that carries two values (a count
  // and its share) shows each in its own child.
  int argument = 0;
  // The clip whose stage rectangle a fit effect scales its target to; -1: back to its own place.
  int over = -1;
};

struct MovieDesc {
  int32_t stageWidth = 0;
  int32_t stageHeight = 0;
  Vec<FileClip> clips;  // the root first; parents before their children
  Vec<FileMember> members;
  Vec<FileFunction> functions;
  Vec<FileReaction> reactions;
  Vec<FileEffect> effects;

  // The index of the clip with this path, -1 when none.
  int FindClip(const char* path, size_t length) const;
};

struct MovieFileError {
  int line = 0;  // 0: the file as a whole
  char reason[160] = {};
};

// Reads the file; false with the error filled (and the description emptied) when it is refused.
bool ReadMovieFile(const uint8_t* bytes, size_t size, MovieDesc* out, MovieFileError* error);

}  // namespace movie
