// The reader of test scripts. Pure: no files, no system layer, so a fuzz target links it alone.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gui/test_script.h"

namespace {

// The longest line adds up to 1 + 3 + 2 + 5 = 11 words; a new prefix or a longer action has to
// raise this with it.
constexpr int kWordsMax = 11;  // "try", "unless" and a state, a wait and its value, "drag" and two points

// A view into the script's text, without a terminator, so the text has to outlive it and string
// functions that look for a zero byte can't be used on it.
struct Word {
  const char* at;
  size_t length;
};

// The lengths are compared first, so "gui" does not match the start of "guide" and memcmp stays
// inside the word.
bool equals(const Word& w, const char* text) {
  return std::strlen(text) == w.length && std::memcmp(w.at, text, w.length) == 0;
}

bool fail(char* error, size_t errorSize, int32_t line, const char* format, ...) {
  if (error && errorSize > 0) {
    char reason[TEST_SCRIPT_ERROR_MAX];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    std::snprintf(error, errorSize, "line %d: %s", static_cast<int>(line), reason);
  }
  return false;
}

// A whole number of at most that many digits, digits only: up to TEST_SCRIPT_NUMBER_MAX with 3, a
// screen pixel up to TEST_SCRIPT_PIXEL_MAX with 4.
bool parseDigits(const Word& w, size_t digits, int32_t* out) {
  // The length limit also keeps the sum below from overflowing: four digits reach 9999 at most.
  // Leading zeros count as digits, so with a limit of 3 "007" is 7 and "0007" is refused.
  if (w.length == 0 || w.length > digits) return false;
  int32_t value = 0;
  for (size_t i = 0; i < w.length; ++i) {
    if (w.at[i] < '0' || w.at[i] > '9') return false;
    value = value * 10 + (w.at[i] - '0');
  }
  *out = value;
  return true;
}
bool parseNumber(const Word& w, int32_t* out) { return parseDigits(w, 3, out); }
bool parsePixel(const Word& w, int32_t* out) { return parseDigits(w, 4, out); }

// Seconds: digits with an optional fraction ("12", "0.5"), at most TEST_SCRIPT_SECONDS_MAX; no
// sign, exponent, NaN or infinity can be written.
bool parseSeconds(const Word& w, float* out) {
  // The sum is kept in a double, which holds any whole number of 12 digits exactly, so the range
  // test at the end sees the real value.
  if (w.length == 0 || w.length > 12) return false;
  double whole = 0, scale = 1;
  bool point = false, digits = false;
  for (size_t i = 0; i < w.length; ++i) {
    const char c = w.at[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    digits = true;
    if (point) {
      scale /= 10;
      // Each digit after the point weighs a tenth of the one before: "12.5" goes 1, 12, then adds
      // 5 * 0.1 for 12.5.
      whole += (c - '0') * scale;
    } else {
      whole = whole * 10 + (c - '0');
    }
  }
  // A lone "." has no digit and is refused, while "5." and ".5" pass. The limit is tested before
  // the value is narrowed to float.
  if (!digits || whole > TEST_SCRIPT_SECONDS_MAX) return false;
  *out = static_cast<float>(whole);
  return true;
}

// A clip path of the HUD movie: "root" or "root." and names of letters, digits, '_' and '-'.
bool parseClip(const Word& w, char* out) {
  // At least four characters, so the comparison with "root" stays inside the word; fewer than the
  // maximum, so the terminator still fits in out.
  if (w.length < 4 || w.length >= static_cast<size_t>(TEST_SCRIPT_CLIP_MAX)) return false;
  if (std::memcmp(w.at, "root", 4) != 0) return false;
  size_t name = 4;  // characters of the current name; "root" counts as one
  for (size_t i = 4; i < w.length; ++i) {
    const char c = w.at[i];
    if (c == '.') {
      // A dot has to close a name of at least one character, which refuses "root..a". The count
      // then starts again for the next name.
      if (name == 0) return false;
      name = 0;
      continue;
    }
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok || ++name > 64) return false;
  }
  // The loop checks a name when it meets the next dot, so an empty last name, as in "root.", is
  // caught here.
  if (name == 0) return false;
  // Copied after the whole word has passed, so a refused path leaves out untouched.
  std::memcpy(out, w.at, w.length);
  out[w.length] = '\0';
  return true;
}

// Decides whether a line begins with its action or with a wait. The list has to match the actions
// parseLine handles: a word missing here would be read as a wait when it starts a line. No action
// may share its name with a wait.
bool isAction(const Word& w) {
  static const char* const kActions[] = {"gui", "menu", "hud", "world", "drag", "key"};
  for (const char* name : kActions)
    if (equals(w, name)) return true;
  return false;
}

// A wait's kind and value into the condition; false with the reason when either is bad. The
// seconds go to seconds, a mode, hub or count to number, a clip path to clip.
bool parseWait(const Word& wait, const Word& value, int32_t fileLine, TestScriptCondition* c, char* clip,
               char* error, size_t errorSize) {
  if (equals(wait, "time") || equals(wait, "level") || equals(wait, "after")) {
    // The kind is stored before the value is checked, so after a failure the condition is half
    // filled and the caller has to drop it.
    c->wait = equals(wait, "time") ? SCRIPT_WAIT_TIME : equals(wait, "level") ? SCRIPT_WAIT_LEVEL : SCRIPT_WAIT_AFTER;
    if (!parseSeconds(value, &c->seconds)) {
      const char* name = c->wait == SCRIPT_WAIT_TIME ? "time" : c->wait == SCRIPT_WAIT_LEVEL ? "level" : "after";
      return fail(error, errorSize, fileLine, "a%s %s wait takes seconds from 0 to 86400", c->wait == SCRIPT_WAIT_AFTER ? "n" : "", name);
    }
  } else if (equals(wait, "mode")) {
    c->wait = SCRIPT_WAIT_MODE;
    // Digits alone can't give a negative number, so the upper bound is the one left to test.
    if (!parseNumber(value, &c->number) || c->number > 2)
      return fail(error, errorSize, fileLine, "a mode wait takes a game mode from 0 to 2");
  } else if (equals(wait, "hub")) {
    c->wait = SCRIPT_WAIT_HUB;
    if (!parseNumber(value, &c->number) || c->number < 1 || c->number > 5)
      return fail(error, errorSize, fileLine, "a hub wait takes a hub state from 1 to 5");
  } else if (equals(wait, "heard") || equals(wait, "sent")) {
    const bool heard = equals(wait, "heard");
    c->wait = heard ? SCRIPT_WAIT_HEARD : SCRIPT_WAIT_SENT;
    if (!parseNumber(value, &c->number) || c->number < 1)
      return fail(error, errorSize, fileLine, "a %s wait takes a count from 1 to %d", heard ? "heard" : "sent", TEST_SCRIPT_NUMBER_MAX);
  } else if (equals(wait, "shown") || equals(wait, "hidden")) {
    const bool shown = equals(wait, "shown");
    c->wait = shown ? SCRIPT_WAIT_SHOWN : SCRIPT_WAIT_HIDDEN;
    if (!parseClip(value, clip))
      return fail(error, errorSize, fileLine, "a %s wait takes a clip path from \"root\"", shown ? "shown" : "hidden");
  } else {
    return fail(error, errorSize, fileLine, "unknown wait (time, mode, hub, level, shown, hidden, after, heard or sent)");
  }
  return true;
}

// Strips "try" and "unless <wait> <value>" from the front by moving words and count together, so
// what remains is an optional wait, the action and its arguments. The line is reset first and
// filled as it goes; after a failure it holds a partial result that must not be used.
bool parseLine(const Word* words, int count, int32_t fileLine, TestScriptLine* line, char* error, size_t errorSize) {
  // Kept for the error message, which reports the words as written, before the prefixes are taken
  // off.
  const int given = count;
  const bool optional = count >= 1 && equals(words[0], "try");
  if (optional) {
    ++words;
    --count;
  }
  *line = TestScriptLine{};
  line->fileLine = fileLine;
  line->optional = optional ? 1 : 0;
  if (count >= 1 && equals(words[0], "unless")) {
    // Tested before words[1] and words[2] are read, since words past the count were never filled.
    if (count < 3) return fail(error, errorSize, fileLine, "an unless takes a wait and its value");
    if (!parseWait(words[1], words[2], fileLine, &line->unlessState, line->waitClip, error, errorSize)) return false;
    // A pause is not a state: what it would pass over is better written as the line's own wait.
    if (line->unlessState.wait == SCRIPT_WAIT_AFTER)
      return fail(error, errorSize, fileLine, "an unless takes a state (time, mode, hub, level, shown, hidden, heard or sent)");
    line->hasUnless = 1;
    words += 3;
    count -= 3;
  }
  // A line that starts with its action has no wait of its own: it waits only for its target.
  const bool targetOnly = count >= 1 && isAction(words[0]);
  // "gui 5" has its action at word 0, "time 3 gui 5" at word 2, after the wait and its value.
  const int first = targetOnly ? 0 : 2;  // the action's word
  const bool world = count > first && equals(words[first], "world");
  const bool drag = count > first && equals(words[first], "drag");
  // The action word is counted too: "time 5 world 10 20" has 2 + 3 = 5 words and a drag after a
  // wait 2 + 5 = 7. The match must be exact, because the code below reads the arguments without
  // looking at the count again. It also refuses lines with more words than the array stores.
  if (count != first + (drag ? 5 : world ? 3 : 2))
    return fail(error, errorSize, fileLine,
                "got %d words, not \"[try] [unless <wait> <value>] [<wait> <value>] <action> <argument>\" (world: x "
                "y; drag: x y x2 y2)",
                given);
  if (targetOnly) {
    line->wait = SCRIPT_WAIT_TARGET;
  } else {
    // The unless and the line's own wait both write their path to waitClip, so a second path would
    // overwrite the first. A hud action's path has its own field and does not count here.
    const bool clipUnless = line->unlessState.wait == SCRIPT_WAIT_SHOWN || line->unlessState.wait == SCRIPT_WAIT_HIDDEN;
    if (line->hasUnless && clipUnless && (equals(words[0], "shown") || equals(words[0], "hidden")))
      return fail(error, errorSize, fileLine, "a line names one clip at most: not both its waits can name one");
    // The line keeps its own wait in separate fields, so the result is read into a temporary and
    // copied over; a clip path goes straight into the line.
    TestScriptCondition wait{};
    if (!parseWait(words[0], words[1], fileLine, &wait, line->waitClip, error, errorSize)) return false;
    line->wait = wait.wait;
    line->seconds = wait.seconds;
    line->waitNumber = wait.number;
  }

  const Word* act = words + first;  // the action and its arguments
  const Word& action = act[0];
  const Word& argument = act[1];
  if (equals(action, "gui") || equals(action, "menu")) {
    const bool gui = equals(action, "gui");
    line->action = gui ? SCRIPT_DO_GUI : SCRIPT_DO_MENU;
    if (!parseNumber(argument, &line->actionNumber) || line->actionNumber < 1)
      return fail(error, errorSize, fileLine, "a %s action takes a number from 1 to %d", gui ? "gui" : "menu", TEST_SCRIPT_NUMBER_MAX);
  } else if (equals(action, "hud")) {
    line->action = SCRIPT_DO_HUD;
    if (!parseClip(argument, line->actionClip)) return fail(error, errorSize, fileLine, "a hud action takes a clip path from \"root\"");
  } else if (world) {
    line->action = SCRIPT_DO_WORLD;
    // The x goes into actionNumber, the field that holds the number or key code of other actions.
    // A drag does the same for its first point and puts the second in actionX2 and actionY2.
    if (!parsePixel(argument, &line->actionNumber) || !parsePixel(act[2], &line->actionY))
      return fail(error, errorSize, fileLine, "a world action takes a screen pixel x and y from 0 to %d", TEST_SCRIPT_PIXEL_MAX);
  } else if (equals(action, "key")) {
    line->action = SCRIPT_DO_KEY;
    if (!parseNumber(argument, &line->actionNumber) || line->actionNumber < 1 || line->actionNumber > TEST_SCRIPT_KEY_MAX)
      return fail(error, errorSize, fileLine, "a key action takes a key code from 1 to %d", TEST_SCRIPT_KEY_MAX);
  } else if (drag) {
    line->action = SCRIPT_DO_DRAG;
    if (!parsePixel(argument, &line->actionNumber) || !parsePixel(act[2], &line->actionY) ||
        !parsePixel(act[3], &line->actionX2) || !parsePixel(act[4], &line->actionY2))
      return fail(error, errorSize, fileLine, "a drag takes two screen pixels, x and y from 0 to %d", TEST_SCRIPT_PIXEL_MAX);
  } else {
    // Reached when a wait is followed by an unknown word, as in "time 5 jump 3". A line that
    // starts with its action has already matched a known one.
    return fail(error, errorSize, fileLine, "unknown action (gui, menu, hud, world, drag or key)");
  }
  return true;
}

}  // namespace

// Cuts the text into lines and words and hands each line with content to parseLine. The result is
// all or nothing: every failure sets the count back to 0, whatever the entries still hold. An
// empty text, or one of blank lines and comments, succeeds with a count of 0. The error starts
// empty and stays so on success.
bool ParseTestScript(const char* text, size_t size, TestScript* out, char* error, size_t errorSize) {
  out->count = 0;
  if (error && errorSize > 0) error[0] = '\0';
  if (!text && size > 0) return fail(error, errorSize, 0, "no text");
  if (size > TEST_SCRIPT_BYTES_MAX) return fail(error, errorSize, 0, "the script is longer than %d bytes", static_cast<int>(TEST_SCRIPT_BYTES_MAX));
  int32_t fileLine = 0;
  size_t at = 0;
  while (at < size) {
    // Blank and comment lines are counted too, so the number in a message is the one an editor
    // shows, starting at 1.
    ++fileLine;
    size_t end = at;
    while (end < size && text[end] != '\n') ++end;
    size_t stop = end;
    // One carriage return is dropped at the line's end, which accepts Windows line endings. One
    // anywhere else is refused by the byte check below.
    if (stop > at && text[stop - 1] == '\r') --stop;
    if (stop - at > static_cast<size_t>(TEST_SCRIPT_LINE_CHARS_MAX)) {
      out->count = 0;
      return fail(error, errorSize, fileLine, "longer than %d characters", static_cast<int>(TEST_SCRIPT_LINE_CHARS_MAX));
    }
    for (size_t i = at; i < stop; ++i) {
      // As a signed char, a byte from 0x80 up would be negative and be reported with the wrong
      // value. The check covers comments as well, so they have to be plain ASCII too.
      const auto c = static_cast<unsigned char>(text[i]);
      if ((c < 0x20 && c != '\t') || c >= 0x7F) {
        out->count = 0;
        return fail(error, errorSize, fileLine, "a control or non-ASCII byte 0x%02x", static_cast<unsigned>(c));
      }
    }
    Word words[kWordsMax];
    int count = 0;
    bool comment = false;
    for (size_t i = at; i < stop;) {
      const char c = text[i];
      if (c == ' ' || c == '\t') {
        ++i;
        continue;
      }
      // A '#' opens a comment when it starts the first word. After an action it is an ordinary
      // word: "gui 5 # x" has four words and is refused.
      if (count == 0 && c == '#') {
        comment = true;
        break;
      }
      size_t j = i;
      while (j < stop && text[j] != ' ' && text[j] != '\t') ++j;
      // Words past the array are counted but not stored, so the count test in parseLine still sees
      // that the line is too long.
      if (count < kWordsMax) words[count] = Word{text + i, j - i};
      ++count;
      i = j;
    }
    // Moved on before the skip below, or a blank line would be read again forever.
    at = end < size ? end + 1 : end;
    if (comment || count == 0) continue;
    if (out->count >= TEST_SCRIPT_LINES_MAX) {
      out->count = 0;
      return fail(error, errorSize, fileLine, "more than %d lines with an action", static_cast<int>(TEST_SCRIPT_LINES_MAX));
    }
    // Parsed in place into the first free entry, which becomes part of the script when the count
    // goes up after success.
    if (!parseLine(words, count, fileLine, &out->lines[out->count], error, errorSize)) {
      out->count = 0;
      return false;
    }
    ++out->count;
  }
  return true;
}

bool IsTestScriptName(const char* name) {
  // Refusing a leading dot rules out "." and ".." as well as hidden files. With no slash,
  // backslash or colon among the allowed characters, a name can't hold a path.
  if (!name || name[0] == '\0' || name[0] == '.') return false;
  size_t n = 0;
  for (; name[n] != '\0'; ++n) {
    const char c = name[n];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    // The last character's n + 1 is the name's length, so the longest name is one below the
    // maximum, which leaves room for a terminator.
    if (!ok || n + 1 >= static_cast<size_t>(TEST_SCRIPT_NAME_MAX)) return false;
  }
  return true;
}
