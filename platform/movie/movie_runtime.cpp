// The running movie: its clips made from the file, advances with the reactions they raise, input
// events, the capture of the display tree, and the logs.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "movie/movie_node.h"

namespace movie {

DisplayHandle::~DisplayHandle() { SetFonts(nullptr); }

// Takes the new reference before dropping the old one, so passing the provider already held does
// not destroy it. Null just lets go, which is how the destructor uses it.
void DisplayHandle::SetFonts(FontProviderFile* fonts) {
  if (fonts) fonts->AddRef();
  if (fonts_) fonts_->Release();
  fonts_ = fonts;
}

// Makes one node for each clip of the file at the same index, so clips_[i] and desc.clips[i]
// describe the same clip throughout. The reference from new stays with clips_ until the destructor
// releases it.
Movie::Movie(MovieDef* def) : def_(def, true), handle_(new DisplayHandle) {
  if (!handle_) qxcrt::ContainerOutOfMemory();
  handle_->SetFonts(def->GetFontProvider());
  const MovieDesc& desc = def->GetDesc();
  clips_.reserve(desc.clips.size());
  for (size_t i = 0; i < desc.clips.size(); ++i) {
    const FileClip& f = desc.clips[i];
    Node* node = new Node(this, f.isText ? Node::Kind::Text : Node::Kind::Clip);
    if (!node) qxcrt::ContainerOutOfMemory();
    node->clipIndex = static_cast<int>(i);
    node->x = f.x;
    node->y = f.y;
    node->w = f.w;
    node->h = f.h;
    node->alpha = f.alpha;
    node->visible = f.visible;
    node->text = f.text;
    // A clip with labels starts at its first one; a clip without any stays at -1.
    node->frame = f.labels.empty() ? -1 : 0;
    clips_.push_back(node);
  }
  for (const FileMember& m : desc.members) {
    Value v;
    switch (m.value.kind) {
      case FileValue::Kind::Number: v = Value(m.value.number); break;
      case FileValue::Kind::String: v = Value(m.value.text.c_str()); break;
      case FileValue::Kind::Boolean: v = Value(m.value.boolean); break;
      default: break;
    }
    Node* node = clips_[m.clip];
    // A name given twice for the same clip keeps its last value, so a member name appears once in
    // a node.
    if (Value* existing = node->FindMember(m.name.c_str())) *existing = v;
    else node->members.emplace_back(m.name, v);
  }
}

Movie::~Movie() {
  // Values may still hold nodes, and nodes may hold each other through members: every node first
  // forgets the movie, then what they hold is let go together, so no node is reached after its end.
  Vec<Value> held;
  Vec<Node*> nodes = tracked_;
  // A node without a movie skips Untrack in its destructor, so tracked_ is not changed by nodes
  // that die from here on.
  for (Node* node : nodes) node->movie = nullptr;
  for (Node* node : nodes) {
    for (auto& m : node->members) held.push_back(std::move(m.second));
    for (Value& v : node->elements) held.push_back(std::move(v));
  }
  for (Node* node : nodes) {
    node->members.clear();
    node->elements.clear();
  }
  tracked_.clear();
  // Drops the references from the constructor. The gathered values are let go after this, when
  // held leaves scope; a node that a host value still refers to lives on without a movie, and its
  // Path then reads "(gone)" if it was a clip.
  for (Node* node : clips_) node->Release();
  clips_.clear();
}

// Called from the Node constructor and takes no reference: the list is there to reach live nodes,
// not to keep them alive.
void Movie::Track(Node* node) { tracked_.push_back(node); }

void Movie::Untrack(Node* node) {
  for (size_t i = 0; i < tracked_.size(); ++i)
    if (tracked_[i] == node) {
      // The last entry fills the gap, so removal moves no others, and the list keeps no order.
      tracked_[i] = tracked_.back();
      tracked_.pop_back();
      return;
    }
}

void Movie::LogCall(const char* op, const Node* target, const char* name, const String& args, bool ok) {
  // A test reads the log soon after what it asked; a game that runs for long never does, and an
  // unbounded log filled a match's heap within minutes. The oldest half goes when it is full.
  if (calls_.size() >= kCallLogMax) calls_.erase(calls_.begin(), calls_.begin() + kCallLogMax / 2);
  MovieCall call;
  call.op = op;
  call.target = target ? target->Path() : "";
  call.name = name ? name : "";
  call.args = args;
  call.ok = ok;
  calls_.push_back(std::move(call));
}

// Only clips and text fields of the file can have functions; objects and arrays made at run time
// carry clipIndex -1 and get null.
const FileFunction* Movie::FindFunction(const Node* clip, const char* name) const {
  if (!clip || clip->clipIndex < 0) return nullptr;
  for (const FileFunction& f : def_->GetDesc().functions)
    if (f.clip == clip->clipIndex && f.name == name) return &f;
  return nullptr;
}

namespace {
// A figure as a text field shows it: whole numbers without a fraction.
String ShownText(const Value& v) {
  // 3.0 shows as "3" and 2.5 as "2.5". Whole numbers of 1e15 and above go through %g and show an
  // exponent. A value that is no number, string or boolean shows as empty text.
  char buffer[64];
  if (v.IsNumber()) {
    const double n = v.GetNumber();
    if (n == std::floor(n) && std::fabs(n) < 1e15) std::snprintf(buffer, sizeof buffer, "%.0f", n);
    else std::snprintf(buffer, sizeof buffer, "%g", n);
    return buffer;
  }
  if (v.IsString()) return v.GetString();
  if (v.IsBool()) return v.GetBool() ? "true" : "false";
  return String();
}
}  // namespace

// Accepts parts of letters, digits, '_', '-' and '.' joined by '/'. Empty parts are refused, which
// rules out a leading, doubled or trailing slash, and so are "." and "..". On refusal *file is
// left empty. name must not point into *file, which is cleared before name is read.
bool PictureFile(const char* name, String* file) {
  file->clear();
  const size_t length = name ? std::strlen(name) : 0;
  if (length == 0 || length > kPictureNameMax) return false;
  size_t partStart = 0;
  bool dotInPart = false;
  // Runs up to and including the terminator, so the last part gets the same checks as those before
  // it.
  for (size_t i = 0; i <= length; ++i) {
    const char c = name[i];
    if (c == '/' || c == 0) {
      const size_t partLength = i - partStart;
      if (partLength == 0 || (partLength == 1 && name[partStart] == '.') ||
          (partLength == 2 && name[partStart] == '.' && name[partStart + 1] == '.'))
        return false;
      partStart = i + 1;
      // Only the last part decides about the extension, so a slash forgets earlier dots:
      // "v1.2/star" becomes "v1.2/star.png", while "star.jpg" stays as it is. At the terminator
      // the flag is kept for the test after the loop.
      if (c == '/') dotInPart = false;
      continue;
    }
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-' || c == '.';
    if (!plain) return false;
    dotInPart = dotInPart || c == '.';
  }
  *file = name;
  if (!dotInPart) *file += ".png";
  return true;
}

// Runs the clip's effects for this function in file order, so a later effect sees what an earlier
// one did: a fit placed after a share measures the new width.
void Movie::ApplyEffects(const Node* clip, const char* function, const Value* args, uint32_t argCount) {
  if (!clip || clip->clipIndex < 0) return;
  const MovieDesc& desc = def_->GetDesc();
  for (const FileEffect& e : desc.effects) {
    if (e.clip != clip->clipIndex || e.function != function) continue;
    // The conditions must all hold, and they compare text as shown, so the number 3.0 matches "3".
    // A condition on an argument that was not passed fails.
    bool holds = true;
    for (const FileEffect::Condition& c : e.conditions)
      holds = holds && c.argument < static_cast<int>(argCount) && ShownText(args[c.argument]) == c.shown;
    if (!holds) continue;
    Node* target = ClipNode(e.target);
    if (!target) continue;
    // Null when the call passed too few arguments: a text is then emptied, a picture taken away
    // and a share set to 0.
    const Value* taken = e.argument < static_cast<int>(argCount) ? &args[e.argument] : nullptr;
    switch (e.kind) {
      case FileEffect::Kind::Text:
        target->text = taken ? ShownText(*taken) : String();
        break;
      case FileEffect::Kind::Show:
        target->visible = true;
        break;
      case FileEffect::Kind::Hide:
        target->visible = false;
        break;
      case FileEffect::Kind::Picture: {
        // An empty name takes the picture away; a refused one does too, and says why.
        const char* name = taken && taken->IsString() ? taken->GetString() : "";
        // PictureFile has already emptied the target's picture when it refuses a name, so only the
        // message is left to do here; an empty name passes without one.
        if (!PictureFile(name, &target->picture) && *name)
          qxcrt::printf("Movie: the picture name \"%.64s\" is not a plain relative path; the clip shows none\n", name);
        break;
      }
      case FileEffect::Kind::Share: {
        // A share outside 0..1 (or none at all, such as 0 / 0) is held to the nearest end.
        double share = taken && taken->IsNumber() ? taken->GetNumber() : 0.0;
        // Written as a negated test so that NaN, which fails each comparison, also becomes 0.
        if (!(share >= 0.0)) share = 0.0;
        if (share > 1.0) share = 1.0;
        // Measured from the width in the file and not the current one, so shares do not build up:
        // a clip 200 wide goes to 50 at 0.25 and then to 100 at 0.5.
        target->w = static_cast<float>(desc.clips[e.target].w * share);
        break;
      }
      case FileEffect::Kind::Fit:
        FitClip(e.target, e.over);
        break;
    }
  }
}

void Movie::FitClip(int target, int over) {
  Node* n = ClipNode(target);
  const FileClip& f = def_->GetDesc().clips[target];
  // Back to the file's place first, so repeated fits do not add up and a fit that cannot be made
  // leaves the clip where the file put it.
  n->x = static_cast<float>(f.x);
  n->y = static_cast<float>(f.y);
  n->scale = 1;
  const Node* o = ClipNode(over);
  if (!o || f.w <= 0 || f.h <= 0) return;
  // The largest scale at which the clip's own size fits the other's stage rectangle, centred in it;
  // set relative to the parent's place, so the clip lands there whatever its parents are at.
  const StagePlace parent = f.parent >= 0 ? PlaceOf(f.parent) : StagePlace{0, 0, 1};
  const StagePlace at = PlaceOf(over);
  // Example: a 100 x 50 clip over a 300 x 100 rectangle at (10, 20) has sx = 3 and sy = 2, so s =
  // 2; it is 200 x 100 on the stage, with left = 60 and top = 20. Under a parent at (10, 0) with
  // scale 2, x becomes 25, y becomes 10 and the scale 1.
  const float ow = o->w * at.scale, oh = o->h * at.scale;
  const float sx = ow / static_cast<float>(f.w), sy = oh / static_cast<float>(f.h);
  const float s = sx < sy ? sx : sy;
  // Also stops NaN, and keeps a parent scaled to nothing from being divided by below.
  if (!(s > 0) || !(parent.scale > 0)) return;
  const float left = at.x + (ow - static_cast<float>(f.w) * s) * 0.5f;
  const float top = at.y + (oh - static_cast<float>(f.h) * s) * 0.5f;
  n->x = (left - parent.x) / parent.scale;
  n->y = (top - parent.y) / parent.scale;
  n->scale = s / parent.scale;
}

// Adds up places from the root down by recursion. A parent's scale applies to the child's offset,
// and a clip's own scale only to its size and its children. CaptureTree combines them in the same
// way, so hits and fits agree with what is drawn. An index out of range gives the unscaled stage
// origin.
Movie::StagePlace Movie::PlaceOf(int clip) const {
  const MovieDesc& desc = def_->GetDesc();
  if (clip < 0 || clip >= static_cast<int>(clips_.size())) return {0, 0, 1};
  const StagePlace up = desc.clips[clip].parent >= 0 ? PlaceOf(desc.clips[clip].parent) : StagePlace{0, 0, 1};
  const Node* n = clips_[clip];
  return {up.x + n->x * up.scale, up.y + n->y * up.scale, up.scale * n->scale};
}

// Only notes the reactions; the next Advance raises them, so the host is not called back from
// inside its own invoke. Once the queue is full, further ones are dropped. Here clip must not be
// null.
void Movie::QueueInvokeReactions(const Node* clip, const char* function) {
  const Vec<FileReaction>& reactions = def_->GetDesc().reactions;
  for (size_t i = 0; i < reactions.size(); ++i) {
    const FileReaction& r = reactions[i];
    // A movie that keeps invoking itself cannot grow the queue past one entry per reaction.
    if (r.trigger == FileReaction::Trigger::AfterInvoke && r.clip == clip->clipIndex && r.function == function &&
        pendingReactions_.size() < static_cast<size_t>(kMovieReactionsMax) * 4)
      pendingReactions_.push_back(static_cast<int>(i));
  }
}

void Movie::Raise(const FileReaction& reaction) {
  Vec<Value> args;
  for (const FileValue& a : reaction.arguments) {
    switch (a.kind) {
      case FileValue::Kind::Number: args.emplace_back(a.number); break;
      case FileValue::Kind::String: args.emplace_back(a.text.c_str()); break;
      case FileValue::Kind::Boolean: args.emplace_back(a.boolean); break;
      case FileValue::Kind::Clip:
        // The path is looked up when the reaction is raised, and the host gets the live node.
        args.push_back(Value::OfNode(ClipNode(def_->GetDesc().FindClip(a.text.data(), a.text.size()))));
        break;
      default: args.emplace_back(); break;
    }
  }
  String described;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) described += ", ";
    described += args[i].Describe();
  }
  // Logged before the handler runs, so the entry comes ahead of any calls the handler makes and
  // shows the arguments as sent. The flag tells whether there was a handler, not what it did.
  LogCall("ExternalInterface", nullptr, reaction.call.c_str(), described, external_.Get() != nullptr);
  if (!external_) return;
  // The host may let go of the movie from inside its handler.
  Ptr<Movie> self(this, true);
  // Its own reference, since the handler may replace the movie's external interface while it runs.
  // The argument array lives only until Callback returns.
  Ptr<ExternalInterface> handler = external_;
  handler->Callback(this, reaction.call.c_str(), args.data(), static_cast<uint32_t>(args.size()));
}

// First-advance reactions come first, then the queued ones, then the capture, so the captured tree
// shows what the host changed in reply. A time of zero or less still raises reactions but does not
// move the clock. The returned interval is a fixed thirtieth of a second.
float Movie::Advance(float seconds, uint32_t frameCatchUp, bool capture) {
  Ptr<Movie> self(this, true);
  const Vec<FileReaction>& reactions = def_->GetDesc().reactions;
  if (seconds > 0) time_ += seconds;
  // Counted before the reactions are raised, so a handler that advances the movie again does not
  // set them off a second time.
  if (advances_++ == 0)
    for (const FileReaction& r : reactions)
      if (r.trigger == FileReaction::Trigger::FirstAdvance) Raise(r);
  // Calls made by the host while these run wait for the next advance.
  Vec<int> due;
  due.swap(pendingReactions_);
  for (int index : due) Raise(reactions[index]);
  if (capture) CaptureTree();
  return 1.0f / 30.0f;
}

// The largest scale at which the whole stage fits, centred in the viewport. A 1280 x 720 stage in
// a 1000 x 1000 viewport gets scale 0.78125; it is 562.5 high, so offsetY is 218.75. An empty
// viewport or stage gives scale 1, so HitClip does not divide by zero.
StageMapping MapStage(const Viewport& viewport, int32_t stageWidth, int32_t stageHeight) {
  StageMapping m{1.0f, static_cast<float>(viewport.left), static_cast<float>(viewport.top)};
  if (viewport.width <= 0 || viewport.height <= 0 || stageWidth <= 0 || stageHeight <= 0) return m;
  const float sx = static_cast<float>(viewport.width) / static_cast<float>(stageWidth);
  const float sy = static_cast<float>(viewport.height) / static_cast<float>(stageHeight);
  m.scale = sx < sy ? sx : sy;
  m.offsetX += (static_cast<float>(viewport.width) - stageWidth * m.scale) * 0.5f;
  m.offsetY += (static_cast<float>(viewport.height) - stageHeight * m.scale) * 0.5f;
  return m;
}

namespace {
// The stage rectangles, effective alpha and visibility of every clip, parents before children.
struct Placed {
  float x, y, scale, alpha;
  bool visible;
};
}  // namespace

// Flattens the clips into a list of items with stage positions, in file order, which is also the
// drawing order. A parent must come before its children in the file, because its entry in placed
// is read while they are worked out.
void Movie::CaptureTree() {
  const MovieDesc& desc = def_->GetDesc();
  Capture& c = handle_->Writable();
  c.items.clear();
  c.stageWidth = desc.stageWidth;
  c.stageHeight = desc.stageHeight;
  c.viewport = viewport_;
  c.backgroundAlpha = backgroundAlpha_;
  Vec<Placed> placed(clips_.size());
  for (size_t i = 0; i < clips_.size(); ++i) {
    const Node* n = clips_[i];
    const FileClip& f = desc.clips[i];
    Placed p{n->x, n->y, n->scale, n->alpha, n->visible};
    if (f.parent >= 0) {
      const Placed& up = placed[f.parent];
      p.x = up.x + n->x * up.scale;
      p.y = up.y + n->y * up.scale;
      p.scale *= up.scale;
      p.alpha *= up.alpha;
      p.visible = p.visible && up.visible;
    }
    // Stored before the tests that skip a clip, because children of a hidden or unfilled clip
    // still look up its place, alpha and visibility.
    placed[i] = p;
    if (!p.visible || p.alpha <= 0) continue;
    // A text needs only some text here; one with no width or height is passed over later by the
    // renderer. Any other clip needs an area and either a fill or a picture.
    if (f.isText ? n->text.empty() : ((!f.filled && n->picture.empty()) || n->w <= 0 || n->h <= 0)) continue;
    CapturedItem item;
    item.x = p.x;
    item.y = p.y;
    item.w = n->w * p.scale;
    item.h = n->h * p.scale;
    item.colour = f.colour;
    item.alpha = p.alpha;
    item.isText = f.isText;
    item.size = f.size * p.scale;
    if (f.isText) {
      item.font = f.font;
      item.text = n->text;
    } else {
      item.picture = n->picture;
    }
    item.filled = f.filled;
    c.items.push_back(std::move(item));
  }
  ++c.serial;
  // Skips 0 when the counter wraps, so a finished capture does not carry the serial 0.
  if (c.serial == 0) c.serial = 1;
}

// Undoes the mapping used for drawing: with scale 0.78125 and offsetY 218.75, a press at y =
// 218.75 is at stage y = 0.
int Movie::HitClip(float px, float py) const {
  const MovieDesc& desc = def_->GetDesc();
  const StageMapping m = MapStage(viewport_, desc.stageWidth, desc.stageHeight);
  const float x = (px - m.offsetX) / m.scale, y = (py - m.offsetY) / m.scale;
  // Front-most first: later clips are drawn over earlier ones.
  for (size_t i = clips_.size(); i-- > 0;) {
    bool clickable = false;
    for (const FileReaction& r : desc.reactions)
      clickable = clickable || (r.trigger == FileReaction::Trigger::Click && r.clip == static_cast<int>(i));
    // A clip with no click reaction lets the press through to clips behind it, even where it
    // covers them.
    if (!clickable) continue;
    bool visible = true;
    // One hidden or disabled ancestor is enough to take a clip out.
    for (int c = static_cast<int>(i); c >= 0; c = desc.clips[c].parent)
      visible = visible && clips_[c]->visible && clips_[c]->enabled;
    const StagePlace at = PlaceOf(static_cast<int>(i));
    const Node* n = clips_[i];
    // Left and top edges count, right and bottom do not, so of two clips side by side just one
    // takes a press on the shared edge.
    if (visible && x >= at.x && y >= at.y && x < at.x + n->w * at.scale && y < at.y + n->h * at.scale)
      return static_cast<int>(i);
  }
  return -1;
}

// The casts go by event.type, so an event must really be of the class its type names. Events are
// recorded whether or not they hit a clip. Only the mouse button produces clicks, and the result
// is 1 when a press or click found a clip.
uint32_t Movie::HandleEvent(const Event& event) {
  RecordedEvent e{};
  e.type = event.type;
  e.size = event.size;
  e.modifiers = event.modifiers;
  if (event.type == EventMouseMove || event.type == EventMouseDown || event.type == EventMouseUp) {
    const auto& m = static_cast<const MouseEvent&>(event);
    e.x = m.x;
    e.y = m.y;
  } else if (event.type == EventTouchBegin || event.type == EventTouchEnd || event.type == EventTouchMove) {
    const auto& t = static_cast<const TouchEvent&>(event);
    e.x = t.x;
    e.y = t.y;
    e.touchPointId = t.touchPointId;
    e.primaryPoint = t.primaryPoint;
  } else if (event.type == EventKeyDown || event.type == EventKeyUp) {
    const auto& k = static_cast<const KeyEvent&>(event);
    e.keyCode = k.keyCode;
    e.wideChar = k.wideChar;
  } else if (event.type == EventChar) {
    e.wideChar = static_cast<const CharEvent&>(event).wideChar;
  }
  events_.push_back(e);
  if (event.type == EventMouseDown) {
    pressedClip_ = HitClip(e.x, e.y);
    return pressedClip_ >= 0 ? 1 : 0;
  }
  if (event.type != EventMouseUp) return 0;
  const int pressed = pressedClip_;
  // Cleared before any reaction is raised, so that events sent from a handler start with no press
  // pending.
  pressedClip_ = -1;
  // A click needs press and release on the same clip; sliding off before the release cancels it.
  if (pressed < 0 || HitClip(e.x, e.y) != pressed) return 0;
  Ptr<Movie> self(this, true);
  for (const FileReaction& r : def_->GetDesc().reactions)
    if (r.trigger == FileReaction::Trigger::Click && r.clip == pressed) Raise(r);
  return 1;
}

Value Movie::GetRoot() { return Value::OfNode(ClipNode(0)); }

// The output is reset before the path is looked at, so after a failure it holds an empty value and
// not an old one.
bool Movie::GetVariable(Value* out, const char* path) {
  *out = Value();
  if (!path) return false;
  const int index = def_->GetDesc().FindClip(path, std::strlen(path));
  if (index < 0) return false;
  *out = Value::OfNode(ClipNode(index));
  return true;
}

Value Movie::CreateObject() {
  Node* node = new Node(this, Node::Kind::Object);
  if (!node) qxcrt::ContainerOutOfMemory();
  Value v = Value::OfNode(node);
  // Drops the reference from new, so the returned value is what keeps the node alive; CreateArray
  // hands over its node in the same way.
  node->Release();
  return v;
}

Value Movie::CreateArray() {
  Node* node = new Node(this, Node::Kind::Array);
  if (!node) qxcrt::ContainerOutOfMemory();
  Value v = Value::OfNode(node);
  node->Release();
  return v;
}

}  // namespace movie
