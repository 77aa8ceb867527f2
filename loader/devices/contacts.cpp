// Contacts over a text store of our own in the writable data folder.
#include "contacts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "drives.h"
#include "entries.h"
#include "errors.h"
#include "ext_register.h"
#include "extensions.h"
#include "paths.h"
#include "zyr/zyr_table.h"

namespace {

// Keeps a list of contacts in memory and mirrors each change to a text store that is parsed and
// formatted here. Starting loads the store into g_book, and until that succeeds the calls that
// need the list answer with an error. Reads are served from the list in memory, while set, create
// and delete write the whole store anew and keep their change only if the write succeeds. The
// count shown to the application is held apart from the list and moves only at start and refresh,
// so indexes are judged against both.
constexpr char kName[] = "zyrContacts";
constexpr uint32_t kId = zyrHashNameFolded(kName);
constexpr size_t kStoreMax = 16u << 20;  // a larger file is no store of this loader's
constexpr char kNewContactName[] = "NewContact";

// The position is the field number, so the order must not change. Only the first 14 names, up to
// Country, belong to fields with stored values.
const char* const kFieldNames[CONTACT_FIELD_COUNT] = {
    "DisplayName", "FirstName", "LastName", "MiddleName", "NickName", "HomePhone", "MobilePhone", "WorkPhone",
    "EMailAddr", "URL", "Address", "City", "PostalCode", "Country", "PhotoURL", "FormattedName",
    "HonorificPrefix", "HonorificSuffix", "PhoneNumber", "AddressFormatted", "Region", "PhoneNumberType",
    "PhoneNumberPref", "EMailAddrType", "EMailAddrPref", "IMID", "IMType", "IMPref", "AddressPref", "AddressType",
    "OrganizationPref", "OrganizationType", "Organization", "Department", "Title", "Birthday", "Note",
    "PhotoURLPref", "PhotoURLType", "UserDataPref", "UserDataType", "UserData", "URLPref", "URLType"};

// The address-book object: exists from a successful start to the terminate.
struct Book {
  std::vector<ContactRecord> list;  // as last loaded from the store
  // May differ from list.size() after a create or delete, until the next refresh.
  int32_t reported = 0;             // the count taken at the last refresh
};
std::unique_ptr<Book> g_book;

uint32_t fail(uint32_t code, const char* name) {
  errorRaise(kId, code, ZYR_PRI_FAILURE, "%s", name);
  return 0;
}
// In these three helpers the comma operator raises the error first and then yields the caller's
// result, so one return statement does both.
int32_t param(int32_t result) { return fail(ZYR_ERR_PARAM, "ZYR_CONTACTS_ERR_PARAM"), result; }
int32_t unavail(int32_t result) { return fail(ZYR_ERR_UNAVAIL, "ZYR_CONTACTS_ERR_UNAVAIL"), result; }
int32_t device(int32_t result) { return fail(ZYR_ERR_DEVICE, "ZYR_CONTACTS_ERR_DEVICE"), result; }

// Callers take an empty path as failure.
std::string storePath() { return dataFolderPath((std::string("ram://") + CONTACTS_STORE_FILE).c_str()); }

// Reads the store: true with the list (empty when there is no file yet).
bool loadStore(std::vector<ContactRecord>* out) {
  const std::string path = storePath();
  if (path.empty()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file counts as an empty store. Any other open error must fail, or a later
    // save would replace contacts that were never read.
    if (errno != ENOENT) return false;
    out->clear();
    return true;
  }
  std::string data;
  char chunk[8192];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0 && data.size() <= kStoreMax) data.append(chunk, static_cast<size_t>(n));
  ::close(fd);
  // The read error is tested before the size and the parse, so a partly read file is never taken
  // for a complete store.
  std::string error;
  if (n < 0) error = "cannot be read";
  else if (data.size() > kStoreMax) error = "is larger than 16 MB";
  else if (contactsParse(data.data(), data.size(), out, &error)) return true;
  std::fprintf(stderr, "zyrContacts: %s %s; the contacts are not available and the file is left as it is\n",
               path.c_str(), error.c_str());
  return false;
}

// Replaces the store whole: written beside it, then renamed over it.
bool saveStore(const std::vector<ContactRecord>& list) {
  const std::string path = storePath();
  if (path.empty()) return false;
  // The new file lies in the same folder because rename replaces a file in one step only within
  // one file system.
  const std::string fresh = path + ".new";
  const std::string text = contactsFormat(list);
  const int fd = fileNativeCreate(fresh.c_str(), O_WRONLY, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  // write may accept fewer bytes than asked, so the loop goes on from where it stopped.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so the store's name does not come to point at contents
  // that are not yet on disk.
  const bool ok = done == text.size() && ::fsync(fd) == 0;
  // close stands first in the condition so that it runs even when writing failed.
  if (::close(fd) != 0 || !ok || ::rename(fresh.c_str(), path.c_str()) != 0) {
    ::unlink(fresh.c_str());
    return false;
  }
  return true;
}

// Needs g_book to be set. The pointer goes stale once the list is replaced or resized.
ContactRecord* find(int32_t id) {
  for (ContactRecord& c : g_book->list)
    if (c.id == id) return &c;
  return nullptr;
}

bool storedField(int32_t field) { return field >= 0 && field < CONTACT_STORED_FIELDS; }

// g_book is set only after a successful load, so a failed start leaves it null.
int32_t contactsInit() {
  auto book = std::make_unique<Book>();
  if (!loadStore(&book->list)) return device(1);
  book->reported = static_cast<int32_t>(book->list.size());
  g_book = std::move(book);
  return 0;
}

void contactsTerminate() { g_book.reset(); }

// ---- the store text -----------------------------------------------------------------------------

void escapeInto(std::string* out, const std::string& field) {
  // A raw tab or line feed would be read back as the end of a field or line. Bytes of multi-byte
  // UTF-8 characters never equal these four and pass unchanged.
  for (const char c : field) {
    switch (c) {
      case '\\': *out += "\\\\"; break;
      case '\t': *out += "\\t"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      default: *out += c;
    }
  }
}

// Tabs and line feeds cannot turn up here, as the caller has already split at them. A backslash at
// the end or before an unknown letter fails the whole field.
bool unescape(const char* begin, const char* end, std::string* out) {
  out->clear();
  for (const char* p = begin; p < end; ++p) {
    if (*p != '\\') {
      if (*p == '\r' || *p == 0) return false;
      *out += *p;
      continue;
    }
    if (++p == end) return false;
    switch (*p) {
      case '\\': *out += '\\'; break;
      case 't': *out += '\t'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

}  // namespace

// Builds a list of its own and hands it over at the end, so out is untouched when a line is
// refused.
bool contactsParse(const char* data, size_t size, std::vector<ContactRecord>* out, std::string* error) {
  std::vector<ContactRecord> list;
  const char* p = data;
  const char* const end = data + size;
  for (int line = 1; p < end; ++line) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    // The last line may lack its line feed.
    if (!eol) eol = end;
    const char* lineEnd = eol;
    if (lineEnd > p && lineEnd[-1] == '\r') --lineEnd;  // a store edited elsewhere may end lines so
    auto bad = [&](const char* why) {
      *error = "line " + std::to_string(line) + ": " + why;
      return false;
    };
    if (p != lineEnd && *p != '#') {
      ContactRecord record{};
      const char* q = p;
      // Wider than the id so that the limit can be checked after the fact: 2147483648 is read in
      // full, stops the loop and is refused, and no input can pass 21474836479.
      int64_t id = 0;
      while (q < lineEnd && *q >= '0' && *q <= '9' && id <= 2147483647) id = id * 10 + (*q++ - '0');
      if (q == p || id < 1 || id > 2147483647) return bad("the id is no number from 1 to 2147483647");
      record.id = static_cast<int32_t>(id);
      int field = 0;
      // Each turn takes one tab and the field after it. "7", tab, "Ann", tab, tab, "Lee" gives
      // field 0 "Ann", field 1 empty and field 2 "Lee"; an id alone is a contact without values.
      while (q < lineEnd) {
        if (*q != '\t') return bad("the id is not followed by a tab");
        // Checked before the field is stored, since a fifteenth would land past the end of the
        // array.
        if (field == CONTACT_STORED_FIELDS) return bad("more than 14 fields");
        const char* start = ++q;
        while (q < lineEnd && *q != '\t') ++q;
        if (!unescape(start, q, &record.fields[field])) return bad("a field holds a stray backslash or control character");
        ++field;
      }
      // Lookups stop at the first match, so a second contact with the same id could never be
      // reached.
      for (const ContactRecord& other : list)
        if (other.id == record.id) return bad("the id is used twice");
      list.push_back(std::move(record));
    }
    p = eol < end ? eol + 1 : end;
  }
  *out = std::move(list);
  return true;
}

std::string contactsFormat(const std::vector<ContactRecord>& contacts) {
  std::string text = "# Contacts: id, then 14 fields separated by tabs\n";
  for (const ContactRecord& c : contacts) {
    text += std::to_string(c.id);
    // Ends as one past the last field with a value. With only fields 0 and 2 set it is 3, so the
    // empty field 1 is still written to hold its place.
    int last = CONTACT_STORED_FIELDS;
    while (last > 0 && c.fields[last - 1].empty()) --last;
    for (int i = 0; i < last; ++i) {
      text += '\t';
      escapeInto(&text, c.fields[i]);
    }
    text += '\n';
  }
  return text;
}

const char* contactsFieldName(int32_t field) {
  return field >= 0 && field < CONTACT_FIELD_COUNT ? kFieldNames[field] : "Invalid";
}

// ---- the extension's functions ------------------------------------------------------------------

const char* contactsGetErrorString() { return errorGetString(kId); }
uint32_t contactsGetError() { return errorGet(kId); }

int32_t contactsGetInt(int32_t property) { return property == 1 ? 1 : param(1); }

const char* contactsFieldNameEntry(int32_t field) { return contactsFieldName(field); }

// Loads into a separate list first; when that fails, the old list and count stay in use.
int32_t contactsRefresh() {
  if (!g_book) return device(1);
  std::vector<ContactRecord> list;
  if (!loadStore(&list)) return device(1);
  g_book->list = std::move(list);
  g_book->reported = static_cast<int32_t>(g_book->list.size());
  return 0;
}

int32_t contactsUnavailable() { return unavail(1); }

int32_t contactsCount() { return g_book ? g_book->reported : unavail(-1); }

// With a count of 3 and one contact deleted since, index 2 gives UNAVAIL and index 3 gives PARAM.
// A contact just created lies beyond the count until a refresh.
int32_t contactsIdAt(int32_t index) {
  if (!g_book) return unavail(-1);
  if (index < 0 || index >= g_book->reported) return param(-1);
  // The list may have shrunk since the count was taken (a delete without a refresh).
  if (index >= static_cast<int32_t>(g_book->list.size())) return unavail(-1);
  return g_book->list[static_cast<size_t>(index)].id;
}

uint8_t contactsFieldSupported(int32_t field) { return field != 14 ? 1 : 0; }

int32_t contactsValueCount(int32_t id, int32_t field) {
  if (!g_book) return unavail(1);
  if (!storedField(field)) return param(1);
  // An unknown id and an empty field both answer 0 without raising an error.
  const ContactRecord* c = find(id);
  return c && !c->fields[field].empty() ? 1 : 0;
}

int32_t contactsAlwaysOne() { return 1; }

int32_t contactsGetField(int32_t id, int32_t field, char* buffer, int32_t size, int32_t valueIndex) {
  if (!g_book) return unavail(1);
  const ContactRecord* c = find(id);
  if (!c) return 1;
  if (valueIndex != 0 || !storedField(field) || !buffer) return param(1);
  const std::string& value = c->fields[field];
  if (value.empty()) return param(1);
  // The size must cover the terminator: "Anna" needs 5. Negative sizes are caught first because
  // the cast would turn them into huge ones. Nothing is written to the buffer on refusal.
  if (size < 0 || value.size() + 1 > static_cast<size_t>(size)) {
    fail(CONTACTS_ERR_INSUFF, "ZYR_CONTACTS_ERR_INSUFF");
    return 1;
  }
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return 0;
}

int32_t contactsSetField(int32_t id, int32_t field, const char* text, int32_t valueIndex) {
  if (!g_book) return unavail(1);
  if (valueIndex != 0 || !storedField(field) || !text) return param(1);
  ContactRecord* c = find(id);
  if (!c) return param(1);
  // The list is changed in place, so the old value is kept to put back if the save fails.
  const std::string previous = c->fields[field];
  c->fields[field] = *text ? text : " ";  // an empty value would read as no value
  if (!saveStore(g_book->list)) {
    c->fields[field] = previous;
    return param(1);
  }
  return 0;
}

int32_t contactsCreate() {
  if (!g_book) return unavail(-1);
  // The change is made on a copy, so a failed save leaves the list in memory as it was.
  std::vector<ContactRecord> list = g_book->list;
  int32_t highest = 0;
  for (const ContactRecord& c : list) highest = c.id > highest ? c.id : highest;
  // One more would overflow the id. Otherwise ids 3 and 7 lead to 8, leaving gaps unfilled, and an
  // empty list leads to 1.
  if (highest == 2147483647) return -1;
  ContactRecord record{};
  record.id = highest + 1;
  record.fields[0] = kNewContactName;
  list.push_back(record);
  if (!saveStore(list)) return -1;
  // The list is reloaded; the count the application sees waits for its next refresh.
  std::vector<ContactRecord> reloaded;
  if (!loadStore(&reloaded)) return -1;
  g_book->list = std::move(reloaded);
  return record.id;
}

int32_t contactsDelete(int32_t id) {
  if (!g_book) return device(1);
  std::vector<ContactRecord> list = g_book->list;
  size_t i = 0;
  while (i < list.size() && list[i].id != id) ++i;
  if (i == list.size()) return unavail(1);
  // Later contacts move down one index but keep their ids, so an id is the steadier handle for a
  // caller.
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  if (!saveStore(list)) return unavail(1);
  std::vector<ContactRecord> reloaded;
  if (!loadStore(&reloaded)) return unavail(1);
  g_book->list = std::move(reloaded);
  return 0;
}

void contactsRegister() {
  using F = zyrFn;
  // Callers reach these functions by position, so the order is fixed. The globals size passed
  // below is 0 because the state lives in g_book.
  static const zyrFn kTable[] = {
      reinterpret_cast<F>(contactsGetErrorString), reinterpret_cast<F>(contactsGetError),
      reinterpret_cast<F>(contactsGetInt),         reinterpret_cast<F>(contactsFieldNameEntry),
      reinterpret_cast<F>(contactsRefresh),        reinterpret_cast<F>(contactsUnavailable),
      reinterpret_cast<F>(contactsCount),          reinterpret_cast<F>(contactsIdAt),
      reinterpret_cast<F>(contactsFieldSupported), reinterpret_cast<F>(contactsValueCount),
      reinterpret_cast<F>(contactsAlwaysOne),      reinterpret_cast<F>(contactsGetField),
      reinterpret_cast<F>(contactsSetField),       reinterpret_cast<F>(contactsCreate),
      reinterpret_cast<F>(contactsDelete)};
  static_assert(sizeof kTable / sizeof kTable[0] == 15);
  extRegisterOnce(kName, kTable, contactsInit, contactsTerminate, 0);
}
