/*
 * Parses the text form of a movie, one declaration per line, into a MovieDesc, and reports the
 * first failure with a reason and a line number. ReadMovieFile hands the bytes to a Reader, which
 * cuts them into lines, splits each line into words and passes it to the handler its first word
 * selects. The handlers share the words of the current line and the description built so far.
 * Order matters: "movie 1" comes first, "stage" precedes the clips, and a clip must be declared
 * before another line names it. Clips refer to each other by index into the clip list, which is
 * only appended to.
 */
#include "flash/movie_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace movie {

// Compares lengths before bytes, so the path needs no terminating zero and "root.a" does not match
// "root.ab". The search is linear and case-sensitive; -1 means no match. Clip() refuses a path
// declared twice, so a movie read here has at most one match.
int MovieDesc::FindClip(const char* path, size_t length) const {
  for (size_t i = 0; i < clips.size(); ++i)
    if (clips[i].path.size() == length && std::memcmp(clips[i].path.data(), path, length) == 0)
      return static_cast<int>(i);
  return -1;
}

namespace {

// One word of a line. hasValue tells "text=" (a setting with an empty value) from the bare word
// "text", which an empty value alone could not.
struct Token {
  String key;    // before '=' (the whole word when there is none)
  String value;  // after '=', quotes removed and escapes resolved
  bool hasValue = false;
};

// Holds the state of a single pass over one file. The line counter and the "movie 1" flag are not
// reset by Read, so each file needs a new Reader.
class Reader {
 public:
  Reader(MovieDesc* out, MovieFileError* error) : out_(out), error_(error) {}

  // Returns false so that a caller can report and give up in one statement. The text is cut to the
  // size of the reason buffer, and a later report replaces an earlier one. In the format attribute
  // the implicit this counts as argument 1, hence 2 and 3.
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error_->reason, sizeof error_->reason, format, args);
    va_end(args);
    error_->line = line_;
    return false;
  }

  bool Read(const uint8_t* bytes, size_t size) {
    if (size >= 3 && bytes[1] == 'W' && bytes[2] == 'S' && (bytes[0] == 'F' || bytes[0] == 'C' || bytes[0] == 'Z'))
      return Fail("a compiled SWF movie (signature \"%c%c%c\"); only movie text files are read", bytes[0], bytes[1],
                  bytes[2]);
    if (size > kMovieFileMaxBytes) return Fail("longer than %zu bytes", kMovieFileMaxBytes);
    // Number() finds the end of its text by the terminating zero, and the reports print with %s; a
    // zero byte inside the file would cut both short, so "5" followed by a zero and more text
    // would pass as 5.
    if (std::memchr(bytes, 0, size)) return Fail("holds a zero byte: not a movie text file");
    size_t at = 0;
    while (at < size) {
      const uint8_t* end = static_cast<const uint8_t*>(std::memchr(bytes + at, '\n', size - at));
      // The last line may lack a newline; it then runs to the end of the buffer.
      size_t length = (end ? static_cast<size_t>(end - bytes) : size) - at;
      ++line_;
      const char* text = reinterpret_cast<const char*>(bytes + at);
      // The position moves on by the raw length, before a trailing carriage return is taken off;
      // the other way round, the next line would start one byte early after a CR LF ending.
      at += length + (end ? 1 : 0);
      if (length > 0 && text[length - 1] == '\r') --length;
      if (length > static_cast<size_t>(kMovieLineMax)) return Fail("longer than %d characters", kMovieLineMax);
      if (!Line(text, length)) return false;
    }
    // What is reported from here on concerns the whole file, so the line number goes back to 0.
    line_ = 0;
    if (!signed_) return Fail("empty: no \"movie 1\" line");
    if (out_->stageWidth == 0) return Fail("no \"stage\" line");
    return true;
  }

 private:
  // Splits a line at blanks into tokens_. Quotes may open anywhere in a word and keep blanks and
  // '=' as plain text: text="a = b" is one word with key "text" and value "a = b". An empty pair
  // of quotes still makes a word.
  bool Tokenise(const char* text, size_t length) {
    tokens_.clear();
    size_t i = 0;
    while (true) {
      while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
      if (i >= length) return true;
      if (tokens_.size() >= 32) return Fail("more than 32 words");
      Token token;
      // Characters go to the key until the first unquoted '=', then to the value. Later '=' signs
      // are ordinary text, so a=b=c gives key "a" and value "b=c".
      String* target = &token.key;
      while (i < length && text[i] != ' ' && text[i] != '\t') {
        const char c = text[i];
        if (c == '=' && !token.hasValue) {
          token.hasValue = true;
          target = &token.value;
          ++i;
        } else if (c == '"') {
          ++i;
          bool closed = false;
          while (i < length) {
            char q = text[i++];
            if (q == '"') {
              closed = true;
              break;
            }
            if (q == '\\') {
              // A backslash as the line's last character leaves the loop with closed still false,
              // so it is reported as an unclosed quote.
              if (i >= length) break;
              q = text[i++];
              if (q == 'n') q = '\n';
              else if (q != '\\' && q != '"') return Fail("unknown escape \"\\%c\"", q);
            }
            target->push_back(q);
          }
          if (!closed) return Fail("a quoted text is not closed");
        } else {
          // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 text,
          // would otherwise be negative and count as control characters.
          if (static_cast<unsigned char>(c) < 0x20) return Fail("a control character outside quotes");
          target->push_back(c);
          ++i;
        }
      }
      tokens_.push_back(std::move(token));
    }
  }

  // Plain ASCII ranges, independent of the locale. Neither '.' nor ',' is among them, which lets
  // Clip() split paths at dots and label lists at commas without ambiguity.
  static bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  }

  // The second argument is the noun the reports use for the thing being named. Shared by path
  // components, frame labels, and the names of members, functions and calls.
  bool CheckName(const String& name, const char* what) {
    if (name.empty()) return Fail("an empty %s", what);
    if (name.size() > static_cast<size_t>(kMovieNameMax)) return Fail("a %s longer than %d characters", what, kMovieNameMax);
    for (char c : name)
      if (!IsNameChar(c)) return Fail("a %s with a character other than letters, digits, '_' and '-'", what);
    return true;
  }

  // The index of an existing clip named by the path; -1 (after a report) when there is none.
  int ExistingClip(const String& path) {
    const int index = out_->FindClip(path.data(), path.size());
    if (index < 0) Fail("no clip \"%.64s\" is declared above", path.c_str());
    return index;
  }

  // Reads an optional sign, digits and an optional fraction, with '.' as the decimal point in
  // every locale and no exponent. "-12.5" builds 12, adds 5 * 0.1 and negates. ".5" and "5." pass;
  // an empty text, a lone "." and more than 18 digits, counted on both sides of the point, fail.
  static bool Number(const String& text, double* out) {
    const char* s = text.c_str();
    bool negative = false;
    if (*s == '-' || *s == '+') negative = *s++ == '-';
    double value = 0;
    int digits = 0;
    for (; *s >= '0' && *s <= '9'; ++s, ++digits) value = value * 10 + (*s - '0');
    if (*s == '.') {
      double scale = 0.1;
      for (++s; *s >= '0' && *s <= '9'; ++s, ++digits, scale *= 0.1) value += (*s - '0') * scale;
    }
    if (*s != 0 || digits == 0 || digits > 18) return false;
    *out = negative ? -value : value;
    return std::isfinite(*out);
  }

  // Both bounds are allowed values. The output may already be written when this fails, so callers
  // must not use it then.
  bool NumberSetting(const Token& t, double low, double high, double* out) {
    if (!Number(t.value, out) || *out < low || *out > high)
      return Fail("\"%.32s\" wants a number from %g to %g", t.key.c_str(), low, high);
    return true;
  }

  // Accepts exactly 1, true, 0 and false, in lower case; the output is untouched on failure.
  bool Boolean(const Token& t, bool* out) {
    if (t.value == "1" || t.value == "true") *out = true;
    else if (t.value == "0" || t.value == "false") *out = false;
    else return Fail("\"%.32s\" wants true or false", t.key.c_str());
    return true;
  }

  // Each digit shifts the earlier ones up by four bits, so the first pair ends in bits 16 to 23:
  // "FF8000" becomes 0xFF8000. There is no '#' prefix, and both letter cases are read.
  bool Colour(const Token& t, uint32_t* out) {
    const String& v = t.value;
    if (v.size() != 6) return Fail("\"%.32s\" wants six hexadecimal digits (RRGGBB)", t.key.c_str());
    uint32_t c = 0;
    for (char ch : v) {
      int d = (ch >= '0' && ch <= '9') ? ch - '0' : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10 : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10 : -1;
      if (d < 0) return Fail("\"%.32s\" wants six hexadecimal digits (RRGGBB)", t.key.c_str());
      c = c * 16 + static_cast<uint32_t>(d);
    }
    *out = c;
    return true;
  }

  // A value from a typed setting: number=, string=, bool=, clip=.
  bool TypedValue(const Token& t, FileValue* value) {
    if (t.key == "number") {
      value->kind = FileValue::Kind::Number;
      // Within this range a double still holds every whole number exactly.
      return NumberSetting(t, -1e15, 1e15, &value->number);
    }
    if (t.key == "string") {
      value->kind = FileValue::Kind::String;
      value->text = t.value;
      return true;
    }
    if (t.key == "bool") {
      value->kind = FileValue::Kind::Boolean;
      return Boolean(t, &value->boolean);
    }
    if (t.key == "clip") {
      value->kind = FileValue::Kind::Clip;
      value->text = t.value;
      return ExistingClip(t.value) >= 0;
    }
    return Fail("unknown value kind \"%.32s\" (number, string, bool or clip)", t.key.c_str());
  }

  // Blank lines and lines whose first visible character is '#' are skipped, also ahead of "movie
  // 1". A '#' further along starts no comment; it is part of a word like any other character.
  bool Line(const char* text, size_t length) {
    size_t lead = 0;
    while (lead < length && (text[lead] == ' ' || text[lead] == '\t')) ++lead;
    if (lead == length || text[lead] == '#') return true;
    if (!Tokenise(text, length)) return false;
    // The line holds a visible character, so a successful Tokenise leaves at least one token here.
    const Token& first = tokens_[0];
    if (!signed_) {
      if (first.key != "movie" || first.hasValue || tokens_.size() != 2 || tokens_[1].key != "1")
        return Fail("the first line is not \"movie 1\"");
      signed_ = true;
      return true;
    }
    if (first.hasValue) return Fail("a line begins with a setting");
    if (first.key == "stage") return Stage();
    if (first.key == "clip") return Clip(false);
    if (first.key == "text") return Clip(true);
    if (first.key == "member") return Member();
    if (first.key == "function") return Function();
    if (first.key == "on") return Reaction();
    if (first.key == "do") return Effect();
    return Fail("unknown line \"%.32s\"", first.key.c_str());
  }

  // Sets the stage size and creates the root clip at index 0, so every later path has an ancestor
  // to hang from. A width of 0 stands for "no stage line yet", which works because sizes below 1
  // are refused.
  bool Stage() {
    double w = 0, h = 0;
    if (out_->stageWidth != 0) return Fail("a second \"stage\" line");
    if (tokens_.size() != 3 || !Number(tokens_[1].key, &w) || !Number(tokens_[2].key, &h) || w < 1 || h < 1 ||
        w > kMovieStageMax || h > kMovieStageMax || w != std::floor(w) || h != std::floor(h))
      return Fail("\"stage\" wants a width and a height from 1 to %d", kMovieStageMax);
    out_->stageWidth = static_cast<int32_t>(w);
    out_->stageHeight = static_cast<int32_t>(h);
    FileClip root{};
    root.path = "root";
    // The root has no parent; each other clip gets the index of one declared earlier, so following
    // parents ends here.
    root.parent = -1;
    root.w = static_cast<float>(w);
    root.h = static_cast<float>(h);
    root.alpha = 1;
    root.visible = true;
    root.colour = 0xFFFFFF;
    out_->clips.push_back(std::move(root));
    rootDeclared_ = false;
    return true;
  }

  // Handles both "clip" and "text" lines. The clip is built in a local copy and stored at the end,
  // so a line that fails halfway leaves the list as it was. When a setting is repeated, the last
  // one counts.
  bool Clip(bool isText) {
    if (out_->stageWidth == 0) return Fail("a clip before the \"stage\" line");
    if (tokens_.size() < 2 || tokens_[1].hasValue) return Fail("a clip without a path");
    const String& path = tokens_[1].key;
    // Room for the root and the deepest allowed nesting, each component at full length with a dot.
    if (path.size() > static_cast<size_t>((kMovieNameMax + 1) * (kMovieDepthMax + 1)))
      return Fail("a path longer than %d characters", (kMovieNameMax + 1) * (kMovieDepthMax + 1));
    int depth = 0;
    size_t start = 0;
    // Runs one step past the end so that the last component is checked like the others. For
    // "root.menu.ok" it stops at 4, 9 and 12, checking "root", "menu" and "ok" and reaching depth
    // 2; the root itself does not count as a level.
    for (size_t i = 0; i <= path.size(); ++i) {
      if (i < path.size() && path[i] != '.') continue;
      if (!CheckName(String(path, start, i - start), "path component")) return false;
      if (start == 0 && String(path, 0, i) != "root") return Fail("a path that does not begin with \"root\"");
      if (start > 0 && ++depth > kMovieDepthMax) return Fail("a clip nested deeper than %d", kMovieDepthMax);
      start = i + 1;
    }
    FileClip clip{};
    int index = -1;
    if (path == "root") {
      if (isText) return Fail("the root is a clip, not a text field");
      if (rootDeclared_) return Fail("the root is declared twice");
      rootDeclared_ = true;
      index = 0;
      // "clip root" adjusts the clip that Stage() made: starting from that copy keeps the stage's
      // width and height unless the line sets them.
      clip = out_->clips[0];
      clip.path.assign("root");
    } else {
      if (out_->FindClip(path.data(), path.size()) >= 0) return Fail("\"%.64s\" is declared twice", path.c_str());
      if (out_->clips.size() >= static_cast<size_t>(kMovieClipsMax))
        return Fail("more than %d clips and text fields", kMovieClipsMax);
      // Everything before the last dot: "root.menu.ok" belongs to "root.menu", which must be
      // declared above. The path check has made sure there is a dot.
      const String parentPath(path, 0, path.rfind('.'));
      clip.parent = ExistingClip(parentPath);
      if (clip.parent < 0) return false;
      if (out_->clips[clip.parent].isText) return Fail("a text field cannot hold \"%.64s\"", path.c_str());
      clip.path = path;
      clip.isText = isText;
      clip.alpha = 1;
      clip.visible = true;
      clip.colour = 0xFFFFFF;
      clip.size = 12;
    }
    for (size_t i = 2; i < tokens_.size(); ++i) {
      const Token& t = tokens_[i];
      double n = 0;
      if (!t.hasValue) return Fail("\"%.32s\" is not a setting (key=value)", t.key.c_str());
      if (t.key == "x" || t.key == "y" || t.key == "w" || t.key == "h") {
        // Positions may be negative, sizes may not.
        if (!NumberSetting(t, t.key[0] == 'w' || t.key[0] == 'h' ? 0 : -kMovieStageMax, kMovieStageMax, &n)) return false;
        (t.key == "x" ? clip.x : t.key == "y" ? clip.y : t.key == "w" ? clip.w : clip.h) = static_cast<float>(n);
      } else if (t.key == "colour") {
        if (!Colour(t, &clip.colour)) return false;
        // Naming a colour also marks a clip as filled; for a text field the colour is stored
        // without a fill.
        clip.filled = !isText;
      } else if (t.key == "alpha") {
        if (!NumberSetting(t, 0, 1, &n)) return false;
        clip.alpha = static_cast<float>(n);
      } else if (t.key == "visible") {
        if (!Boolean(t, &clip.visible)) return false;
      } else if (t.key == "labels" && !isText) {
        clip.labels.clear();
        size_t from = 0;
        // Splits at commas, again going one step past the end for the last label. An empty label
        // fails the name check, so "a,,b", a trailing comma and an empty list are all refused.
        for (size_t j = 0; j <= t.value.size(); ++j) {
          if (j < t.value.size() && t.value[j] != ',') continue;
          String label(t.value, from, j - from);
          if (!CheckName(label, "frame label")) return false;
          if (clip.labels.size() >= static_cast<size_t>(kMovieLabelsMax))
            return Fail("more than %d frame labels", kMovieLabelsMax);
          clip.labels.push_back(std::move(label));
          from = j + 1;
        }
      } else if (t.key == "font" && isText) {
        if (t.value.size() > static_cast<size_t>(kMovieNameMax))
          return Fail("a font name longer than %d characters", kMovieNameMax);
        clip.font = t.value;
      } else if (t.key == "size" && isText) {
        if (!NumberSetting(t, 1, 512, &n)) return false;
        clip.size = static_cast<float>(n);
      } else if (t.key == "text" && isText) {
        clip.text = t.value;
      } else {
        // Also reached by settings of the other kind, such as labels= on a text field or font= on
        // a clip.
        return Fail("unknown setting \"%.32s\" of a %s", t.key.c_str(), isText ? "text field" : "clip");
      }
    }
    // The root replaces its entry in place, keeping index 0; a new clip is appended, so indices
    // handed out before stay right.
    if (index == 0) out_->clips[0] = std::move(clip);
    else out_->clips.push_back(std::move(clip));
    return true;
  }

  // "<path> <name>" from the word at: the clip's index, or -1 after a report.
  int ClipAndName(const char* what, String* name, size_t at = 1) {
    // The comma operator turns the report into -1. Returning Fail's false directly would convert
    // to 0, which is the root's index and would look like success.
    if (tokens_.size() < at + 2 || tokens_[at].hasValue || tokens_[at + 1].hasValue)
      return Fail("a %s wants a clip's path and a name", what), -1;
    if (!CheckName(tokens_[at + 1].key, "name")) return -1;
    *name = tokens_[at + 1].key;
    return ExistingClip(tokens_[at].key);
  }

  // A line such as "member root.menu score number=5": exactly four words, the last one the value.
  // Two lines for the same name are both kept, in file order.
  bool Member() {
    if (out_->members.size() >= static_cast<size_t>(kMovieMembersMax))
      return Fail("more than %d members", kMovieMembersMax);
    FileMember member;
    member.clip = ClipAndName("member", &member.name);
    if (member.clip < 0) return false;
    if (tokens_.size() != 4 || !tokens_[3].hasValue) return Fail("a member wants one value (number=, string=, bool=)");
    // Refused here because TypedValue, shared with reaction arguments, would accept a clip.
    if (tokens_[3].key == "clip") return Fail("a member holds a number, a string or a boolean");
    if (!TypedValue(tokens_[3], &member.value)) return false;
    out_->members.push_back(std::move(member));
    return true;
  }

  // Declares a function and the result it gives. The settings may come in any order, so they are
  // collected first and judged together once the line is through.
  bool Function() {
    if (out_->functions.size() >= static_cast<size_t>(kMovieFunctionsMax))
      return Fail("more than %d functions", kMovieFunctionsMax);
    FileFunction function;
    function.clip = ClipAndName("function", &function.name);
    if (function.clip < 0) return false;
    String returns;
    const Token* value = nullptr;
    double x = 0, y = 0;
    for (size_t i = 3; i < tokens_.size(); ++i) {
      const Token& t = tokens_[i];
      if (!t.hasValue) return Fail("\"%.32s\" is not a setting (key=value)", t.key.c_str());
      if (t.key == "returns") returns = t.value;
      else if (t.key == "value") value = &t;
      else if (t.key == "x" && !NumberSetting(t, -1e9, 1e9, &x)) return false;
      else if (t.key == "y" && !NumberSetting(t, -1e9, 1e9, &y)) return false;
      else if (t.key != "x" && t.key != "y") return Fail("unknown setting \"%.32s\" of a function", t.key.c_str());
    }
    FileValue& r = function.result;
    // Without returns= the result keeps its default, and a value= would have no type to be read
    // as.
    if (returns.empty()) {
      if (value) return Fail("a value without \"returns\"");
    } else if (returns == "object") {
      r.kind = FileValue::Kind::Point;
      // Coordinates left out are 0. Only this kind of result uses them.
      r.x = x;
      r.y = y;
    } else if (returns == "coords") {
      r.kind = FileValue::Kind::Coords;
    } else if (returns == "number" || returns == "string" || returns == "bool") {
      if (!value) return Fail("\"returns=%s\" wants a value=", returns.c_str());
      // Rewrites the pair into the form TypedValue knows: "returns=number value=5" is checked as
      // if it were "number=5". Reports about the value therefore name "number" rather than
      // "value".
      Token typed;
      typed.key = returns;
      typed.value = value->value;
      typed.hasValue = true;
      if (!TypedValue(typed, &r)) return false;
    } else {
      return Fail("unknown result \"%.32s\" (number, string, bool, object or coords)", returns.c_str());
    }
    out_->functions.push_back(std::move(function));
    return true;
  }

  // Reads a trigger, the call it makes and the call's arguments. The words after the trigger have
  // fixed places, unlike the settings of a clip or function.
  bool Reaction() {
    if (out_->reactions.size() >= static_cast<size_t>(kMovieReactionsMax))
      return Fail("more than %d reactions", kMovieReactionsMax);
    if (tokens_.size() < 2) return Fail("\"on\" wants advance, invoke or click");
    FileReaction reaction;
    reaction.clip = -1;
    // Index of the word that must be call=. It depends on what the trigger takes: 2 after
    // "advance", 3 after "click" and its path, 4 after "invoke" with a path and a function name.
    size_t next = 2;
    const String& trigger = tokens_[1].key;
    if (trigger == "advance") {
      reaction.trigger = FileReaction::Trigger::FirstAdvance;
    } else if (trigger == "invoke") {
      reaction.trigger = FileReaction::Trigger::AfterInvoke;
      // The clip must exist, but the function name is checked only for its form, not against the
      // declared functions.
      reaction.clip = ClipAndName("reaction", &reaction.function, 2);
      if (reaction.clip < 0) return false;
      next = 4;
    } else if (trigger == "click") {
      reaction.trigger = FileReaction::Trigger::Click;
      if (tokens_.size() < 3 || tokens_[2].hasValue) return Fail("\"on click\" wants a clip's path");
      reaction.clip = ExistingClip(tokens_[2].key);
      if (reaction.clip < 0) return false;
      next = 3;
    } else {
      return Fail("\"on\" wants advance, invoke or click");
    }
    if (next >= tokens_.size() || tokens_[next].key != "call" || !tokens_[next].hasValue)
      return Fail("a reaction wants call=<name>");
    if (!CheckName(tokens_[next].value, "call name")) return false;
    reaction.call = tokens_[next].value;
    // Everything after call= is an argument, kept in order. Here clip= is allowed as well.
    for (size_t i = next + 1; i < tokens_.size(); ++i) {
      if (reaction.arguments.size() >= static_cast<size_t>(kMovieArgumentsMax))
        return Fail("more than %d arguments", kMovieArgumentsMax);
      if (!tokens_[i].hasValue) return Fail("\"%.32s\" is not an argument (kind=value)", tokens_[i].key.c_str());
      FileValue value;
      if (!TypedValue(tokens_[i], &value)) return false;
      reaction.arguments.push_back(std::move(value));
    }
    out_->reactions.push_back(std::move(reaction));
    return true;
  }

  // "do <path> <function> [if<N>=<text>]... [arg=<N>] <kind>=<path>": what invoking the function
  // changes, when the call's N-th argument shows as the text, taking the arg-th argument (the first
  // when unsaid).
  bool Effect() {
    if (out_->effects.size() >= static_cast<size_t>(kMovieEffectsMax))
      return Fail("more than %d effects", kMovieEffectsMax);
    FileEffect effect;
    effect.clip = ClipAndName("\"do\" line", &effect.function);
    if (effect.clip < 0) return false;
    const Token* what = nullptr;
    const Token* over = nullptr;
    bool argumentSaid = false;
    for (size_t i = 3; i < tokens_.size(); ++i) {
      const Token& t = tokens_[i];
      // Matches "if" plus one character; the digit is checked below.
      const bool condition = t.key.size() == 3 && t.key[0] == 'i' && t.key[1] == 'f';
      if (condition && t.hasValue) {
        const int n = t.key[2] - '0';
        if (n < 1 || n > kMovieArgumentsMax)
          return Fail("\"%.32s\": a condition names an argument from if1 to if%d", t.key.c_str(), kMovieArgumentsMax);
        // Numbered from 1 in the file and from 0 in the description: "if2=on" is stored as
        // argument 1 and the text "on". Several conditions may stand on one line.
        effect.conditions.push_back({n - 1, t.value});
      } else if (t.key == "arg" && t.hasValue) {
        // One digit is read; a longer or empty value becomes 0, which the range check refuses.
        const int n = t.value.size() == 1 ? t.value[0] - '0' : 0;
        if (argumentSaid) return Fail("a \"do\" line takes one \"arg=\"");
        argumentSaid = true;
        if (n < 1 || n > kMovieArgumentsMax)
          return Fail("\"arg=%.32s\": an effect takes an argument from 1 to %d", t.value.c_str(), kMovieArgumentsMax);
        effect.argument = n - 1;
      } else if (t.key == "over" && t.hasValue) {
        if (over) return Fail("a \"do\" line takes one \"over=\"");
        over = &t;
      } else if (what || !t.hasValue) {
        // A second effect or a word without '=' clears the choice, so both end in the same report
        // as a line with no effect at all.
        what = nullptr;
        break;
      } else {
        what = &t;
      }
    }
    if (!what) return Fail("a \"do\" line wants one effect (text=, show=, hide=, share=, picture= or fit=) and its clip");
    const Token& t = *what;
    if (t.key == "text") effect.kind = FileEffect::Kind::Text;
    else if (t.key == "show") effect.kind = FileEffect::Kind::Show;
    else if (t.key == "hide") effect.kind = FileEffect::Kind::Hide;
    else if (t.key == "share") effect.kind = FileEffect::Kind::Share;
    else if (t.key == "picture") effect.kind = FileEffect::Kind::Picture;
    else if (t.key == "fit") effect.kind = FileEffect::Kind::Fit;
    else return Fail("unknown effect \"%.32s\" (text, show, hide, share, picture or fit)", t.key.c_str());
    // The kind is settled first, so a misspelt effect is reported as such and not as a missing
    // clip.
    effect.target = ExistingClip(t.value);
    if (effect.target < 0) return false;
    if (over && effect.kind != FileEffect::Kind::Fit) return Fail("\"over=\" belongs to a \"fit=\" effect");
    if (over) {
      effect.over = ExistingClip(over->value);
      if (effect.over < 0) return false;
    }
    // Show, hide and share take either sort of target; the other three depend on whether it is a
    // text field.
    if (effect.kind == FileEffect::Kind::Fit && out_->clips[effect.target].isText)
      return Fail("\"fit=\" wants a clip, and \"%.64s\" is a text field", t.value.c_str());
    if (effect.kind == FileEffect::Kind::Text && !out_->clips[effect.target].isText)
      return Fail("\"text=\" wants a text field, and \"%.64s\" is a clip", t.value.c_str());
    if (effect.kind == FileEffect::Kind::Picture && out_->clips[effect.target].isText)
      return Fail("\"picture=\" wants a clip, and \"%.64s\" is a text field", t.value.c_str());
    out_->effects.push_back(std::move(effect));
    return true;
  }

  MovieDesc* out_;
  MovieFileError* error_;
  // Counted from 1 while lines are read; 0 when a report concerns the file as a whole.
  int line_ = 0;
  bool signed_ = false;
  // The root exists from the "stage" line on; this records whether a "clip root" line has adjusted
  // it, which may happen once.
  bool rootDeclared_ = false;
  // Words of the current line. Tokenise clears them, so references and pointers into them, as
  // Function and Effect hold, last until the next line.
  Vec<Token> tokens_;
};

}  // namespace

// Both outputs are reset first, so nothing from an earlier call shows through. On failure the
// description is emptied again and the caller sees no half-read movie; the error keeps its reason
// and line.
bool ReadMovieFile(const uint8_t* bytes, size_t size, MovieDesc* out, MovieFileError* error) {
  *out = MovieDesc();
  *error = MovieFileError();
  Reader reader(out, error);
  if (reader.Read(bytes, size)) return true;
  *out = MovieDesc();
  return false;
}

}  // namespace movie
