// Values and what they do to the clips, objects and arrays they refer to; every operation is
// written to the movie's call log.
#include <cstdio>
#include <cstring>

#include "movie/movie_node.h"

namespace movie {

namespace {

constexpr uint32_t kArrayMax = 65536;

String DescribeArgs(const Value* args, uint32_t count) {
  String out;
  for (uint32_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += args[i].Describe();
  }
  return out;
}

// Exact, case-sensitive match. In SetMember it catches the one built-in without a branch of its
// own, currentLabel, so a clip can't get an ordinary member of that name.
bool IsBuiltIn(const char* name) {
  static const char* const kNames[] = {"visible", "enabled", "x", "y", "width", "height", "alpha", "text", "currentLabel"};
  for (const char* n : kNames)
    if (std::strcmp(n, name) == 0) return true;
  return false;
}

// The clip or text field of the file that is a child of the clip and carries the name.
int ChildIndex(const Node* clip, const char* name) {
  // Paths are dotted: the name ok in a clip whose path is menu is looked up as menu.ok. A text
  // field, or a node with no file clip, gives -1.
  const FileClip* f = clip->File();
  if (!f || f->isText) return -1;
  String path = f->path;
  path += '.';
  path += name;
  return clip->movie->GetDefinition()->GetDesc().FindClip(path.data(), path.size());
}

}  // namespace

Value Value::MakeNull() {
  Value v;
  v.type_ = ValueType::Null;
  return v;
}

// A null node gives an undefined value, not a null one. The new value takes its own reference to
// the node, so the caller keeps whatever reference it had.
Value Value::OfNode(Node* node) {
  Value v;
  if (!node) return v;
  v.type_ = node->IsClip() ? ValueType::Clip : node->kind == Node::Kind::Array ? ValueType::Array : ValueType::Object;
  v.node_ = node;
  node->AddRef();
  return v;
}

Value::Value(const Value& other)
    : type_(other.type_), boolean_(other.boolean_), number_(other.number_), text_(other.text_), node_(other.node_) {
  if (node_) node_->AddRef();
}

// The node reference passes over without touching the count. The source is left undefined with no
// node, so its destructor releases nothing.
Value::Value(Value&& other) noexcept
    : type_(other.type_), boolean_(other.boolean_), number_(other.number_), text_(std::move(other.text_)),
      node_(other.node_) {
  other.node_ = nullptr;
  other.type_ = ValueType::Undefined;
}

Value& Value::operator=(const Value& other) {
  if (this == &other) return *this;
  // The new node is counted before the old one is released at the end. If both are the same node
  // its count can't drop to zero in between, and if the source lives inside the old node its
  // fields have been read by then.
  if (other.node_) other.node_->AddRef();
  Node* old = node_;
  type_ = other.type_;
  boolean_ = other.boolean_;
  number_ = other.number_;
  text_ = other.text_;
  node_ = other.node_;
  if (old) old->Release();
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  Node* old = node_;
  type_ = other.type_;
  boolean_ = other.boolean_;
  number_ = other.number_;
  text_ = std::move(other.text_);
  node_ = other.node_;
  other.node_ = nullptr;
  other.type_ = ValueType::Undefined;
  if (old) old->Release();
  return *this;
}

Value::~Value() {
  if (node_) node_->Release();
}

void Value::SetUndefined() { *this = Value(); }

// Text for the call log. Numbers keep six significant digits, so 1234567 reads 1.23457e+06, and
// quotes inside a string are not escaped.
String Value::Describe() const {
  char buffer[64];
  switch (type_) {
    case ValueType::Undefined: return "undefined";
    case ValueType::Null: return "null";
    case ValueType::Boolean: return boolean_ ? "true" : "false";
    case ValueType::Number:
      std::snprintf(buffer, sizeof buffer, "%g", number_);
      return buffer;
    case ValueType::String: {
      String s = "\"";
      s += text_;
      s += '"';
      return s;
    }
    case ValueType::Clip: {
      String s = "clip ";
      s += node_->Path();
      return s;
    }
    case ValueType::Object: return "object";
    case ValueType::Array:
      // Gives the length and does not go into the elements, so an array that contains itself still
      // ends here.
      std::snprintf(buffer, sizeof buffer, "array(%u)", static_cast<unsigned>(node_->elements.size()));
      return buffer;
  }
  return "?";
}

// Answers with the result declared for the function. A name with no declared function still counts
// as a call: it is logged, a clip's effects are applied, and true is returned with an undefined
// result. False means no node, movie or name.
bool Value::Invoke(const char* name, Value* result, const Value* args, uint32_t argCount) {
  if (result) result->SetUndefined();
  Movie* movie = node_ ? node_->movie : nullptr;
  if (!movie || !name) return false;
  Value answer;
  if (const FileFunction* f = movie->FindFunction(node_, name)) {
    const FileValue& r = f->result;
    switch (r.kind) {
      case FileValue::Kind::Number: answer = Value(r.number); break;
      case FileValue::Kind::String: answer = Value(r.text.c_str()); break;
      case FileValue::Kind::Boolean: answer = Value(r.boolean); break;
      case FileValue::Kind::Point:
      case FileValue::Kind::Coords: {
        answer = movie->CreateObject();
        double x = r.x, y = r.y;
        if (r.kind == FileValue::Kind::Coords) {
          // Coords are shifted by the clip's place on the stage: 5, 5 in a clip placed at 100, 40
          // answers 105, 45. A Point is answered as declared.
          const Movie::StagePlace at = movie->PlaceOf(node_->clipIndex);
          x += at.x;
          y += at.y;
        }
        answer.node_->members.emplace_back("x", Value(x));
        answer.node_->members.emplace_back("y", Value(y));
        break;
      }
      default: break;
    }
  }
  String described = DescribeArgs(args, argCount);
  if (!answer.IsUndefined()) {
    described += " -> ";
    described += answer.Describe();
  }
  movie->LogCall("Invoke", node_, name, described, true);
  if (node_->IsClip()) {
    movie->ApplyEffects(node_, name, args, argCount);
    movie->QueueInvokeReactions(node_, name);
  }
  if (result) *result = std::move(answer);
  return true;
}

// The order decides who wins when names clash: a child clip comes first, then the built-in
// properties of a file clip, then an array's length, and stored members last. A name found nowhere
// is logged as absent and returns false.
bool Value::GetMember(const char* name, Value* out) const {
  if (out) out->SetUndefined();
  Movie* movie = node_ ? node_->movie : nullptr;
  if (!movie || !name) return false;
  Value found;
  bool ok = true;
  const FileClip* f = node_->File();
  const int child = ChildIndex(node_, name);
  if (child >= 0) found = Value::OfNode(movie->ClipNode(child));
  else if (!std::strcmp(name, "visible") && f) found = Value(node_->visible);
  else if (!std::strcmp(name, "enabled") && f) found = Value(node_->enabled);
  else if (!std::strcmp(name, "x") && f) found = Value(static_cast<double>(node_->x));
  else if (!std::strcmp(name, "y") && f) found = Value(static_cast<double>(node_->y));
  else if (!std::strcmp(name, "width") && f) found = Value(static_cast<double>(node_->w));
  else if (!std::strcmp(name, "height") && f) found = Value(static_cast<double>(node_->h));
  else if (!std::strcmp(name, "alpha") && f) found = Value(static_cast<double>(node_->alpha));
  else if (!std::strcmp(name, "text") && f && f->isText) found = Value(node_->text.c_str());
  else if (!std::strcmp(name, "currentLabel") && f && node_->frame >= 0) found = Value(f->labels[node_->frame].c_str());
  else if (!std::strcmp(name, "length") && node_->kind == Node::Kind::Array)
    found = Value(static_cast<double>(node_->elements.size()));
  else if (Value* m = node_->FindMember(name)) found = *m;
  else ok = false;
  movie->LogCall("GetMember", node_, name, ok ? found.Describe() : String("absent"), ok);
  if (out) *out = std::move(found);
  return ok;
}

// Children and built-ins take precedence as in GetMember, but a child can't be overwritten. A
// refused write is logged too. A name that is not taken replaces the stored member or adds a new
// one.
bool Value::SetMember(const char* name, const Value& value) {
  Movie* movie = node_ ? node_->movie : nullptr;
  if (!movie || !name) return false;
  const FileClip* f = node_->File();
  bool ok = true;
  // visible and enabled accept a boolean or a number, where 0 means false. In the branches below
  // the comma expression does the store and yields true, and the && before it keeps a wrong type
  // from storing anything.
  const bool flag = value.IsBool() || value.IsNumber();
  const bool flagValue = value.IsBool() ? value.GetBool() : value.GetNumber() != 0;
  // Alpha is clamped, so 1.5 is stored as 1, while a negative width or height is refused and
  // leaves the old value.
  const float number = static_cast<float>(value.GetNumber());
  if (f && ChildIndex(node_, name) >= 0) ok = false;
  else if (f && !std::strcmp(name, "visible")) ok = flag && ((node_->visible = flagValue), true);
  else if (f && !std::strcmp(name, "enabled")) ok = flag && ((node_->enabled = flagValue), true);
  else if (f && !std::strcmp(name, "x")) ok = value.IsNumber() && ((node_->x = number), true);
  else if (f && !std::strcmp(name, "y")) ok = value.IsNumber() && ((node_->y = number), true);
  else if (f && !std::strcmp(name, "width")) ok = value.IsNumber() && number >= 0 && ((node_->w = number), true);
  else if (f && !std::strcmp(name, "height")) ok = value.IsNumber() && number >= 0 && ((node_->h = number), true);
  else if (f && !std::strcmp(name, "alpha"))
    ok = value.IsNumber() && ((node_->alpha = number < 0 ? 0 : number > 1 ? 1 : number), true);
  else if (f && !std::strcmp(name, "text")) ok = f->isText && value.IsString() && ((node_->text = value.GetString()), true);
  else if (f && IsBuiltIn(name)) ok = false;
  else if (Value* m = node_->FindMember(name)) *m = value;
  else node_->members.emplace_back(name, value);
  movie->LogCall("SetMember", node_, name, value.Describe(), ok);
  return ok;
}

namespace {
// The search doesn't stop at the first match, so with a duplicate label the later frame is taken.
// An unknown label changes nothing but is still logged.
bool GotoLabel(Node* node, const char* op, const char* label, bool play) {
  Movie* movie = node ? node->movie : nullptr;
  if (!movie || !label) return false;
  const FileClip* f = node->File();
  int found = -1;
  if (f && !f->isText)
    for (size_t i = 0; i < f->labels.size(); ++i)
      if (f->labels[i] == label) found = static_cast<int>(i);
  if (found >= 0) {
    node->frame = found;
    node->playing = play;
  }
  movie->LogCall(op, node, label, String(), found >= 0);
  // A frame of a declared movie is what its do lines keyed by the label make of it (which children
  // show on that frame), as an invoke of a function of that name would.
  if (found >= 0) movie->ApplyEffects(node, label, nullptr, 0);
  return found >= 0;
}
}  // namespace

bool Value::GotoAndPlay(const char* label) { return GotoLabel(node_, "GotoAndPlay", label, true); }
bool Value::GotoAndStop(const char* label) { return GotoLabel(node_, "GotoAndStop", label, false); }

bool Value::SetText(const char* text) {
  Movie* movie = node_ ? node_->movie : nullptr;
  if (!movie) return false;
  const bool ok = node_->kind == Node::Kind::Text && text;
  if (ok) node_->text = text;
  movie->LogCall("SetText", node_, "", text ? Value(text).Describe() : String("null"), ok);
  return ok;
}

bool Value::GetText(Value* out) const {
  if (out) out->SetUndefined();
  Movie* movie = node_ ? node_->movie : nullptr;
  if (!movie) return false;
  const bool ok = node_->kind == Node::Kind::Text;
  if (ok && out) *out = Value(node_->text.c_str());
  movie->LogCall("GetText", node_, "", ok ? Value(node_->text.c_str()).Describe() : String(), ok);
  return ok;
}

uint32_t Value::GetArraySize() const {
  return node_ && node_->kind == Node::Kind::Array ? static_cast<uint32_t>(node_->elements.size()) : 0;
}

namespace {
// Logs an array operation and passes ok through so callers can return it directly. Refused
// operations are logged too, but a value without a node or movie has no log to write to.
bool ArrayOp(Node* node, const char* name, const String& args, bool ok) {
  if (node && node->movie) node->movie->LogCall("Array", node, name, args, ok);
  return ok;
}
bool IsLiveArray(const Node* node) { return node && node->movie && node->kind == Node::Kind::Array; }
}  // namespace

bool Value::SetArraySize(uint32_t size) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", size);
  const bool ok = IsLiveArray(node_) && size <= kArrayMax;
  if (ok) node_->elements.resize(size);
  return ArrayOp(node_, "SetArraySize", text, ok);
}

// Reading an element leaves no log entry, unlike the writers around it. An index past the end
// gives undefined and false.
bool Value::GetElement(uint32_t index, Value* out) const {
  if (out) out->SetUndefined();
  const bool ok = IsLiveArray(node_) && index < node_->elements.size();
  if (ok && out) *out = node_->elements[index];
  return ok;
}

bool Value::SetElement(uint32_t index, const Value& value) {
  const bool ok = IsLiveArray(node_) && index < kArrayMax;
  if (ok) {
    // Writing past the end grows the array and fills the gap with undefined values: index 5 in an
    // array of 2 makes it 6 long, with 2 to 4 undefined.
    if (index >= node_->elements.size()) node_->elements.resize(index + 1);
    node_->elements[index] = value;
  }
  // Room for the ten digits of the largest index, the colon, the space and the terminator: 13
  // bytes.
  char text[16];
  std::snprintf(text, sizeof text, "%u: ", index);
  return ArrayOp(node_, "SetElement", String(text) + value.Describe(), ok);
}

bool Value::PushBack(const Value& value) {
  const bool ok = IsLiveArray(node_) && node_->elements.size() < kArrayMax;
  if (ok) node_->elements.push_back(value);
  return ArrayOp(node_, "PushBack", value.Describe(), ok);
}

}  // namespace movie
