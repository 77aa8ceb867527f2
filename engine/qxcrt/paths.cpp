// The engine's path functions. They work on texts in place or into 128-byte buffers; the file
// device does the real canonicalisation, these only tidy what the engine builds.
#include <cctype>
#include <cstring>

#include "qxcrt/files.h"

namespace {

constexpr size_t kPartMax = 127;  // characters of a path buffer's text

// Nothing in the system changes it.
constinit char g_currentDirectory[QXCRT_PATH_MAX] = "/";

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isTrailingJunk(char c) { return c == '/' || c == '\r' || std::isspace(static_cast<unsigned char>(c)); }

// out needs limit + 1 bytes. memmove allows text to lie inside out, so a path can be shortened in
// its own buffer.
void copyBounded(char* out, const char* text, size_t limit) {
  size_t n = 0;
  while (text[n] && n < limit) ++n;
  std::memmove(out, text, n);
  out[n] = 0;
}

void removeAt(char* text, size_t at, size_t count) {
  std::memmove(text + at, text + at + count, std::strlen(text + at + count) + 1);
}

// ".." components remove themselves and the component before them, from the start again after
// each removal; one after another ".." or after a drive ("x:") stays.
void collapseParents(char* part, bool hasDrive) {
  for (bool again = true; again;) {
    again = false;
    const size_t length = std::strlen(part);
    // Starting at 1 leaves a leading ".." alone: it has no component before it.
    for (size_t i = 1; i < length; ++i) {
      if (part[i - 1] != '/' || part[i] != '.' || part[i + 1] != '.' || (part[i + 2] && part[i + 2] != '/'))
        continue;
      const size_t end = i - 1;  // the '/' before ".."
      size_t start = end;
      while (start > 0 && part[start - 1] != '/') --start;
      const size_t before = end - start;  // characters of the component before ".."
      if (before == 2 && part[start] == '.' && part[start + 1] == '.') continue;
      if (hasDrive && start == 0 && before == 2 && part[1] == ':') continue;
      // In "a/b/../c" the ".." is at i = 4, so end is 3, start is 2 and through is 7; removing 5
      // characters from 2 leaves "a/c".
      const size_t through = part[i + 2] ? i + 3 : i + 2;  // up to and including the '/' after ".."
      removeAt(part, start, through - start);
      again = true;
      break;
    }
  }
}

}  // namespace

// Works in place and never makes the text longer, so it takes no buffer size. partMax limits only
// what follows a "://" prefix, and the prefix keeps its case.
char* QxCrtPathNormaliseWithin(char* text, bool keepCase, size_t partMax) {
  if (!text || !*text) return text;
  char* prefixEnd = std::strstr(text, "://");
  char* part = prefixEnd ? prefixEnd + 3 : text;
  const bool rooted = part[0] == '/';

  for (char* p = part; *p; ++p) {
    if (*p == '\\') *p = '/';
    if (!keepCase) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  // Leading slashes are not put back: "/a/b" ends as "a/b". rooted matters only when nothing is
  // left, to choose "/" over ".".
  size_t leading = 0;
  while (part[leading] == '/') ++leading;
  removeAt(part, 0, leading);

  // Must run before collapseParents, which would otherwise take "." for the component before "..".
  // i stays put after a removal, so "a/././b" loses both.
  for (size_t i = 0; part[i];) {
    if (part[i] == '/' && part[i + 1] == '.' && (part[i + 2] == '/' || part[i + 2] == 0))
      removeAt(part, i, 2);
    else
      ++i;
  }
  if (part[0] == '.' && part[1] == '/')
    removeAt(part, 0, 2);
  else if (part[0] == '.' && part[1] == 0)
    part[0] = 0;

  const bool hasDrive = part[0] && part[1] == ':';
  // Also needed before collapseParents: in "a//.." the component before ".." would be empty and
  // "a" would survive.
  for (size_t i = 1; part[0] && part[i];) {
    if (part[i] == '/' && part[i - 1] == '/')
      removeAt(part, i, 1);
    else
      ++i;
  }
  collapseParents(part, hasDrive);

  size_t length = std::strlen(part);
  while (length > 0 && isTrailingJunk(part[length - 1])) part[--length] = 0;
  if (length == 0 && !prefixEnd) std::strcpy(part, rooted ? "/" : ".");
  if (std::strlen(part) > partMax) part[partMax] = 0;
  return text;
}

// Refuses a result that does not fit, where QxCrtPathMakeAbsolute cuts it. path must not be null
// or overlap out. A rooted or empty path is copied untidied.
bool QxCrtPathAbsoluteWithin(const char* path, char* out, size_t size) {
  const size_t length = std::strlen(path);
  const bool rooted = isSeparator(path[0]) || std::strstr(path, "://");
  if (rooted || !*path || !g_currentDirectory[0]) {
    if (length >= size) return false;
    std::memcpy(out, path, length + 1);
    return true;
  }
  // The 1 is for the separator the join may add; after this check the join cannot cut the result.
  if (std::strlen(g_currentDirectory) + 1 + length >= size) return false;
  std::strcpy(out, g_currentDirectory);
  QxCrtPathJoin(out, path, size);
  QxCrtPathNormaliseWithin(out, true, size - 1);
  return true;
}

char* QxCrtPathMakeAbsolute(const char* path, char* out) {
  if (!out) return out;
  if (!path) {
    out[0] = 0;
    return out;
  }
  const bool rooted = isSeparator(path[0]) || std::strstr(path, "://");
  if (rooted || !*path || !g_currentDirectory[0]) {
    copyBounded(out, path, kPartMax);
    return out;
  }
  // This is written before the join reads path, so a relative path must not share memory with out.
  copyBounded(out, g_currentDirectory, kPartMax);
  QxCrtPathJoin(out, path, QXCRT_PATH_MAX);
  return QxCrtPathNormalise(out, true);
}

char* QxCrtPathNormalise(char* text, bool keepCase) { return QxCrtPathNormaliseWithin(text, keepCase, kPartMax); }

char* QxCrtPathJoin(char* path, const char* component, size_t size) {
  if (!path || size == 0) return path;
  size_t length = std::strlen(path);
  // Past this test length is at most size - 2, so the '/' added below and its terminator fit.
  if (length >= size - 1) {
    path[size - 1] = 0;
    return path;
  }
  if (!component) return path;
  // "a/" with "/b" and "a" with "b" both give "a/b". An empty path takes the component as it is,
  // leading separator included.
  if (length > 0 && *component) {
    const bool pathEnds = isSeparator(path[length - 1]);
    const bool componentBegins = isSeparator(component[0]);
    if (pathEnds && componentBegins) {
      ++component;
    } else if (!pathEnds && !componentBegins) {
      path[length++] = '/';
      path[length] = 0;
    }
  }
  while (*component && length < size - 1) path[length++] = *component++;
  path[length] = 0;
  return path;
}

char* QxCrtPathGetExtension(const char* path, char* out) {
  if (!out) return out;
  // The last dot counts here, while QxCrtPathGetFileName cuts the name at its first: "a.tar.gz"
  // gives "gz" here and "a" there.
  const char* dot = path ? std::strrchr(path, '.') : nullptr;
  copyBounded(out, dot ? dot + 1 : "", kPartMax);
  return out;
}

char* QxCrtPathGetFileName(const char* path, char* out, bool withExtension) {
  if (!out) return out;
  if (!path) {
    out[0] = 0;
    return out;
  }
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (isSeparator(*p)) name = p + 1;
  copyBounded(out, name, kPartMax);
  if (!withExtension)
    if (char* dot = std::strchr(out, '.')) *dot = 0;
  return out;
}

char* QxCrtPathGetDirectory(const char* path, char* out) {
  if (!out) return out;
  if (!path) {
    out[0] = 0;
    return out;
  }
  const char* last = nullptr;
  for (const char* p = path; *p; ++p)
    if (isSeparator(*p)) last = p;
  if (!last) {
    out[0] = 0;
    return out;
  }
  // Repeated separators before the name go too: for "a//b" end starts at 2 and drops to 1, giving
  // "a".
  size_t end = static_cast<size_t>(last - path);
  while (end > 0 && isSeparator(path[end - 1])) --end;
  // end is 0 only when nothing but separators precede the name; keeping one makes "/file" yield
  // "/".
  if (end == 0) end = 1;
  if (end > kPartMax) end = kPartMax;
  std::memmove(out, path, end);
  out[end] = 0;
  return out;
}
