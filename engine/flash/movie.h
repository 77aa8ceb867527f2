// The movie runtime's interface as the engine's player and the HUD use it: values that reach into
// a running movie (clips, text fields, members, functions, frame labels, objects and arrays), the
// movie with its input events, viewport, advance and ExternalInterface calls, the definition a
// loader makes from a movie file, and the loader with its states. The engine declares it here, so
// that it builds on no platform folder; the movie runtime stand-in (platform/movie) implements it.
//
// A movie here is the text file of platform/movie/FORMAT.md, not compiled bytecode: its functions are declared
// with optional results and its behaviour is a list of reactions that raise ExternalInterface
// calls back to the host. Every operation on a value is written to the movie's call log and every
// input event to its event log, so a host's tests can see what the movie was asked.
#pragma once
#include <cstddef>
#include <cstdint>

#include "flash/movie_base.h"
#include "flash/movie_file.h"

namespace movie {

class Movie;
class MovieDef;
class Node;

// ---- Values -----------------------------------------------------------------------------------

// A value: undefined, null, a boolean, a number, a string, or a reference to an object, a clip (or
// text field) or an array of a movie. A value that refers to a clip holds it; dropping the value
// lets it go. Operations on a value that refers to nothing, or to a movie that is gone, fail.
class Value {
 public:
  Value() = default;
  explicit Value(bool b) : type_(ValueType::Boolean), boolean_(b) {}
  explicit Value(double n) : type_(ValueType::Number), number_(n) {}
  explicit Value(int32_t n) : type_(ValueType::Number), number_(n) {}
  explicit Value(const char* s) : type_(s ? ValueType::String : ValueType::Null), text_(s ? s : "") {}
  static Value MakeNull();
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  ValueType GetType() const { return type_; }
  bool IsUndefined() const { return type_ == ValueType::Undefined; }
  bool IsNull() const { return type_ == ValueType::Null; }
  bool IsBool() const { return type_ == ValueType::Boolean; }
  bool IsNumber() const { return type_ == ValueType::Number; }
  bool IsString() const { return type_ == ValueType::String; }
  // Objects, clips and arrays all have members.
  bool IsObject() const { return node_ != nullptr; }
  bool IsDisplayObject() const { return type_ == ValueType::Clip; }
  bool IsArray() const { return type_ == ValueType::Array; }
  bool GetBool() const { return boolean_; }
  double GetNumber() const { return number_; }
  const char* GetString() const { return text_.c_str(); }
  void SetUndefined();
  // A readable form for logs: 3, "text", true, clip root.mov_Gems, object, array(2).
  String Describe() const;

  // Calls a function of the clip (or object); the result (undefined when the function declares
  // none) goes to result when given. A declared function answers its result; an undeclared one
  // does nothing and succeeds. False when this value holds no clip or object.
  bool Invoke(const char* name, Value* result, const Value* args, uint32_t argCount);
  bool Invoke(const char* name, Value* result = nullptr) { return Invoke(name, result, nullptr, 0); }
  // A member: a child clip or text field by name, a built-in ("visible", "enabled", "x", "y",
  // "width", "height", "alpha", "text", "currentLabel"), or one declared or set. False when absent.
  bool GetMember(const char* name, Value* out) const;
  // Built-ins take the matching type ("visible" and "enabled" a boolean, the others a number,
  // "text" a string); any other name is kept as a member. False for a child's name or a mismatch.
  bool SetMember(const char* name, const Value& value);
  // Frame labels of a clip; an unknown label is refused.
  bool GotoAndPlay(const char* label);
  bool GotoAndStop(const char* label);
  // The text of a text field.
  bool SetText(const char* text);
  bool GetText(Value* out) const;
  // Arrays.
  uint32_t GetArraySize() const;
  bool SetArraySize(uint32_t size);
  bool GetElement(uint32_t index, Value* out) const;
  bool SetElement(uint32_t index, const Value& value);
  bool PushBack(const Value& value);

  // The runtime's own access (the movie and its tests).
  Node* GetNode() const { return node_; }
  static Value OfNode(Node* node);

 private:
  ValueType type_ = ValueType::Undefined;
  bool boolean_ = false;
  double number_ = 0;
  String text_;
  Node* node_ = nullptr;  // one reference held
};

// ---- Input events -----------------------------------------------------------------------------

enum EventType : uint32_t {
  EventMouseMove = 1,
  EventMouseDown = 2,
  EventMouseUp = 3,
  EventKeyDown = 5,
  EventKeyUp = 6,
  EventTouchBegin = 10,
  EventTouchEnd = 11,
  EventTouchMove = 12,
  EventChar = 26,
};

// Every event carries its type, its modifier keys and its own size in bytes.
struct Event {
  uint32_t type;
  uint8_t modifiers;
  uint8_t pad[3];
  uint32_t size;
};
struct MouseEvent : Event {
  float x, y;
  float scrollDelta;
  uint32_t button;
  uint32_t mouseIndex;
};
struct TouchEvent : Event {
  float x, y;
  uint32_t touchPointId;
  float contactWidth, contactHeight;
  float pressure;
  uint32_t mouseIndex;
  bool primaryPoint;
};
struct KeyEvent : Event {
  uint32_t keyCode;
  uint8_t asciiCode;
  uint32_t wideChar;
  uint32_t keyboardIndex;
};
struct CharEvent : Event {
  uint32_t wideChar;
  uint32_t keyboardIndex;
};
static_assert(sizeof(MouseEvent) == 32 && sizeof(TouchEvent) == 44 && sizeof(KeyEvent) == 28 &&
              sizeof(CharEvent) == 20);

// An event as the movie's event log keeps it (fields the event's type does not carry are 0).
struct RecordedEvent {
  uint32_t type;
  uint32_t size;
  uint8_t modifiers;
  float x, y;
  uint32_t touchPointId;
  uint32_t keyCode;
  uint32_t wideChar;
  bool primaryPoint;
};

// ---- Host interfaces a movie calls ------------------------------------------------------------

// Receives every ExternalInterface call the movie raises.
class ExternalInterface : public State {
 public:
  ExternalInterface() : State(StateKind::ExternalInterface) {}
  virtual void Callback(Movie* movie, const char* methodName, const Value* args, uint32_t argCount) = 0;
};

enum class MultitouchInputMode : uint32_t { None = 0, TouchPoint = 1, Gesture = 2, Mixed = 3 };

// What the device offers for touch input.
class MultitouchInterface : public RefCounted {
 public:
  virtual uint32_t GetMaxTouchPoints() const = 0;
  virtual uint32_t GetSupportedGesturesMask() const = 0;
  virtual bool SetMultitouchInputMode(MultitouchInputMode mode) = 0;
};

// Where the movie is shown: the frame buffer's size, the movie's rectangle in it, a scissor
// rectangle (all 0: none), flags, and a scale and aspect ratio.
struct Viewport {
  int32_t bufferWidth = 0, bufferHeight = 0;
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t scissorLeft = 0, scissorTop = 0, scissorWidth = 0, scissorHeight = 0;
  uint32_t flags = 0;
  float scale = 1.0f;
  float aspectRatio = 1.0f;
};

// How the stage sits in a viewport: scaled whole into it (the smaller of the two scales) and
// centred. pixel = offset + stage * scale.
struct StageMapping {
  float scale, offsetX, offsetY;
};
StageMapping MapStage(const Viewport& viewport, int32_t stageWidth, int32_t stageHeight);

// One operation on a value, as the call log keeps it. op: "Invoke", "GetMember", "SetMember",
// "GotoAndPlay", "GotoAndStop", "SetText", "GetText", "Array", "ExternalInterface"; target: the
// clip's path ("object" / "array" for others); args: the arguments or value, described.
struct MovieCall {
  String op;
  String target;
  String name;
  String args;
  bool ok;
};

// The file a clip's picture name stands for, relative to the data folder: the name with ".png"
// added when its last part has no extension. The name comes from game data, so only a plain
// relative path of letters, digits, '_', '-' and '.' parts joined by '/' is taken (no empty, "."
// or ".." part, at most kPictureNameMax bytes); false for any other, with the file emptied.
constexpr size_t kPictureNameMax = 128;
bool PictureFile(const char* name, String* file);

// A drawable snapshot of the display tree, taken at an advance with capture on: back to front,
// every visible clip and text field with its stage rectangle and effective alpha.
struct CapturedItem {
  float x, y, w, h;   // stage pixels
  uint32_t colour;    // 0xRRGGBB
  float alpha;        // with the ancestors' alpha multiplied in
  bool isText;
  String font;
  float size;
  String text;
  String picture;  // a clip's picture file (PictureFile), drawn over its rectangle; empty: none
  bool filled;     // a clip with a colour of its own, drawn when it has no picture that can be read
};
struct Capture {
  uint32_t serial = 0;  // 0: nothing captured yet
  int32_t stageWidth = 0, stageHeight = 0;
  Viewport viewport;
  float backgroundAlpha = 1.0f;
  Vec<CapturedItem> items;
};

// The handle through which a renderer reads the movie's latest capture; it outlives the movie (a
// gone movie leaves its last capture).
class FontProviderFile;
class DisplayHandle : public RefCounted {
 public:
  ~DisplayHandle() override;
  const Capture& GetCapture() const { return capture_; }
  // The fonts the movie's text fields are drawn in (a reference held).
  void SetFonts(FontProviderFile* fonts);
  FontProviderFile* GetFonts() const { return fonts_; }
  // True when there is a capture the reader with this serial has not taken yet; the serial moves on.
  bool NextCapture(uint32_t* readSerial) const {
    if (capture_.serial == 0 || capture_.serial == *readSerial) return false;
    *readSerial = capture_.serial;
    return true;
  }
  Capture& Writable() { return capture_; }

 private:
  Capture capture_;
  FontProviderFile* fonts_ = nullptr;
};

// ---- The running movie ------------------------------------------------------------------------

class Movie : public RefCounted {
 public:
  Movie(MovieDef* def);
  ~Movie() override;

  DisplayHandle* GetDisplayHandle() const { return handle_.Get(); }
  void SetMouseCursorCount(uint32_t count) { mouseCount_ = count; }
  uint32_t GetMouseCursorCount() const { return mouseCount_; }
  void SetViewport(const Viewport& viewport) { viewport_ = viewport; }
  const Viewport& GetViewport() const { return viewport_; }
  void SetMultitouchInterface(MultitouchInterface* touch) { touch_ = Ptr<MultitouchInterface>(touch, true); }
  MultitouchInterface* GetMultitouchInterface() const { return touch_.Get(); }
  void SetExternalInterface(ExternalInterface* handler) { external_ = Ptr<ExternalInterface>(handler, true); }
  ExternalInterface* GetExternalInterface() const { return external_.Get(); }
  void SetBackgroundAlpha(float alpha) { backgroundAlpha_ = alpha; }
  float GetBackgroundAlpha() const { return backgroundAlpha_; }

  // Moves the movie on by the time step: the first advance raises the "on advance" reactions,
  // every advance raises those queued by invokes since the last; with capture on, the display
  // tree is captured for the renderer. Answers the time until the next frame is due.
  float Advance(float seconds, uint32_t frameCatchUp, bool capture);
  uint32_t GetAdvanceCount() const { return advances_; }
  double GetTime() const { return time_; }
  // Takes an input event: recorded, then a mouse press and release inside one clip with an
  // "on click" reaction raise its calls. Answers 1 when the event reached a clip's reaction.
  uint32_t HandleEvent(const Event& event);

  // The root clip; a named clip or text field by path ("root.mov_Gems").
  Value GetRoot();
  bool GetVariable(Value* out, const char* path);
  // New objects and arrays for the host to fill and hand to the movie.
  Value CreateObject();
  Value CreateArray();

  // What the movie was asked, in order; tests read and clear them. The latest kCallLogMax calls at
  // most are kept (past it the oldest half goes).
  static constexpr size_t kCallLogMax = 8192;
  const Vec<MovieCall>& GetCallLog() const { return calls_; }
  void ClearCallLog() { calls_.clear(); }
  const Vec<RecordedEvent>& GetEventLog() const { return events_; }
  void ClearEventLog() { events_.clear(); }

  // The runtime's own parts.
  MovieDef* GetDefinition() const { return def_.Get(); }
  void LogCall(const char* op, const Node* target, const char* name, const String& args, bool ok);
  void QueueInvokeReactions(const Node* clip, const char* function);
  // What the file's "do" lines say the function changes, done at once with its first argument.
  void ApplyEffects(const Node* clip, const char* function, const Value* args, uint32_t argCount);
  const FileFunction* FindFunction(const Node* clip, const char* name) const;
  Node* ClipNode(int index) const { return index >= 0 && index < static_cast<int>(clips_.size()) ? clips_[index] : nullptr; }
  void Track(Node* node);
  void Untrack(Node* node);
  // The clip (its index in the file) whose click reaction a press at this screen point reaches:
  // the front-most one that it and its parents make visible and enabled; -1 for none.
  int HitClip(float x, float y) const;
  // Where a clip lies on the stage: its top-left corner and the scale its size and its children
  // are drawn at (its own scale times its parents').
  struct StagePlace {
    float x, y, scale;
  };
  StagePlace PlaceOf(int clip) const;

 private:
  void Raise(const FileReaction& reaction);
  void CaptureTree();
  // A "fit=" effect: the clip scaled and moved over the other's stage rectangle, or (over -1) back
  // to its own place and size.
  void FitClip(int target, int over);

  Ptr<MovieDef> def_;
  Ptr<DisplayHandle> handle_;
  Ptr<MultitouchInterface> touch_;
  Ptr<ExternalInterface> external_;
  Vec<Node*> clips_;      // one reference each, in file order
  Vec<Node*> tracked_;    // every live node of this movie (no reference)
  Vec<int> pendingReactions_;
  Vec<MovieCall> calls_;
  Vec<RecordedEvent> events_;
  Viewport viewport_;
  uint32_t mouseCount_ = 1;
  float backgroundAlpha_ = 1.0f;
  uint32_t advances_ = 0;
  double time_ = 0;
  int pressedClip_ = -1;
};

// ---- Loading ----------------------------------------------------------------------------------

// A file as the loader reads it.
class File : public RefCounted {
 public:
  virtual bool IsValid() const = 0;
  virtual int32_t GetLength() const = 0;
  // Up to size bytes from the current position; the count read.
  virtual int32_t Read(uint8_t* buffer, int32_t size) = 0;
  virtual bool Close() = 0;
};

// A read-only file over bytes someone else owns.
class MemoryFile : public File {
 public:
  MemoryFile(const char* name, const uint8_t* data, int32_t size);
  bool IsValid() const override { return valid_; }
  int32_t GetLength() const override { return size_; }
  int32_t Read(uint8_t* buffer, int32_t size) override;
  bool Close() override {
    valid_ = false;
    return true;
  }
  const char* GetName() const { return name_.c_str(); }
  int32_t GetPosition() const { return position_; }

 protected:
  String name_;
  const uint8_t* data_;
  int32_t size_;
  int32_t position_ = 0;
  bool valid_;
};

// Opens the files a loader asks for. The default reads them whole through the system layer's
// files (at most kMovieFileMaxBytes * 64 bytes).
class FileOpener : public State {
 public:
  FileOpener() : State(StateKind::FileOpener) {}
  virtual File* OpenFile(const char* path, int32_t flags, int32_t mode);
  // Seconds since 1970 of the file's last change; the system layer offers none, so 0.
  virtual int64_t GetFileModifyTime(const char* path) { return 0; }
};

// Script flags a loader hands its movies.
class ActionControl : public State {
 public:
  explicit ActionControl(uint32_t flags) : State(StateKind::ActionControl), flags_(flags) {}
  void SetActionFlags(uint32_t flags) { flags_ = flags; }
  void UnsetActionFlags(uint32_t flags) { flags_ &= ~flags; }
  uint32_t GetActionFlags() const { return flags_; }

 private:
  uint32_t flags_;
};

// Fonts by name, each mapped to a font file that text fields are drawn with.
class FontProviderFile : public State {
 public:
  explicit FontProviderFile(void* library = nullptr, void* heap = nullptr) : State(StateKind::FontProvider) {}
  ~FontProviderFile() override;
  struct Mapping {
    String fontName;
    String fileName;
    uint32_t fontFlags;
    uint32_t faceIndex;
    int32_t vectorHinting, rasterHinting, maxVectorHintedSize, maxRasterHintedSize;
  };
  static constexpr int kMappingsMax = 256;
  // Maps the name (a later mapping of the same name takes its place); false when the table is full.
  bool MapFontToFile(const char* fontName, uint32_t fontFlags, const char* fileName, uint32_t faceIndex,
                     int32_t vectorHinting, int32_t rasterHinting, int32_t maxVectorHintedSize,
                     int32_t maxRasterHintedSize);
  const Vec<Mapping>& GetMappings() const { return mappings_; }
  // The file a font name maps to; the first mapping when the name is empty or not mapped; null
  // when nothing is mapped.
  const char* FileFor(const char* fontName) const;

 private:
  Vec<Mapping> mappings_;
};

enum class ImageFormat : uint8_t { Jpeg, Png, Tga, Dds };
// The image readers movies may use (movie files here hold no images: the list is kept only).
class ImageFileHandlerRegistry : public State {
 public:
  ImageFileHandlerRegistry() : State(StateKind::ImageFileHandlers) {}
  void AddHandler(ImageFormat format) {
    if (formats_.size() < 8) formats_.push_back(format);
  }
  const Vec<ImageFormat>& GetFormats() const { return formats_; }

 private:
  Vec<ImageFormat> formats_;
};

// Marker states: script support of either generation and the decompressor.
class ScriptSupport2 : public State {
 public:
  ScriptSupport2() : State(StateKind::Script2) {}
};
class ScriptSupport3 : public State {
 public:
  ScriptSupport3() : State(StateKind::Script3) {}
};
class ZlibSupport : public State {
 public:
  ZlibSupport() : State(StateKind::Zlib) {}
};

class SoundRenderer;
// Sound for movies through a renderer; the further values are kept as given.
class Audio : public State {
 public:
  Audio(SoundRenderer* renderer, float syncThreshold, int32_t maxStreamBuffers, int32_t streamChannels);
  ~Audio() override;
  SoundRenderer* GetRenderer() const { return renderer_; }
  float syncThreshold;
  int32_t maxStreamBuffers;
  int32_t streamChannels;

 private:
  SoundRenderer* renderer_;  // one reference held
};

// The definition of a loaded movie file.
class MovieDef : public RefCounted {
 public:
  MovieDef(MovieDesc&& desc, const char* path, Log* log, FontProviderFile* fonts);
  const MovieDesc& GetDesc() const { return desc_; }
  const char* GetFileURL() const { return path_.c_str(); }
  Log* GetLog() const { return log_.Get(); }
  FontProviderFile* GetFontProvider() const { return fonts_.Get(); }
  struct MemoryParams {
    uint32_t heapLimit = 0;
  };
  // A running instance (null when memory runs out); with initFirstFrame, advanced by 0 at once.
  Movie* CreateInstance(const MemoryParams& params, bool initFirstFrame);

 private:
  MovieDesc desc_;
  String path_;
  Ptr<Log> log_;
  Ptr<FontProviderFile> fonts_;
};

// Makes movie definitions from files, with the states it holds.
class Loader {
 public:
  Loader(ZlibSupport* zlib, FileOpener* opener);
  ~Loader();
  void SetLog(Log* log) { Set(log); }
  void SetFileOpener(FileOpener* opener) { Set(opener); }
  void SetActionControl(ActionControl* control) { Set(control); }
  void SetFontProvider(FontProviderFile* fonts) { Set(fonts); }
  void SetImageFileHandlerRegistry(ImageFileHandlerRegistry* registry) { Set(registry); }
  void SetScriptSupport2(ScriptSupport2* support) { Set(support); }
  void SetScriptSupport3(ScriptSupport3* support) { Set(support); }
  void SetAudio(Audio* audio) { Set(audio); }
  // The state of this kind, null when none is set (no reference is added).
  State* GetState(StateKind kind) const;
  // Reads the movie file at the path through the file opener; null (with the reason in the log)
  // when it cannot be opened or read.
  MovieDef* CreateMovie(const char* path, uint32_t loadFlags = 0, void* arena = nullptr);
  // Why the last CreateMovie gave null ("could not be opened", "line 3: no clip ..."); "" after
  // one that made its movie.
  const char* GetLastFailure() const { return lastFailure_; }

 private:
  void Set(State* state);
  Vec<State*> states_;  // one reference each
  char lastFailure_[256] = {};
};

}  // namespace movie
