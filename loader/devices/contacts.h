// The contacts extension "zyrContacts": a list of contacts whose text fields the application reads,
// writes, creates and deletes. The contacts live in a store of the loader's own, the text file
// "contacts.txt" in the writable data folder, so they survive restarts and keep their ids.
//
// Store format (UTF-8 text, one contact a line, file order is list order):
//   # comment lines and empty lines are skipped
//   <id> TAB <field 0> TAB <field 1> ... TAB <field 13>
// The id is a decimal number from 1 to 2147483647, unique in the file; a new contact takes the
// largest id plus one. Fields are the address-book string fields 0 to 13 (display name, first
// name ... country); trailing fields may be left out; an empty field is a field without a value.
// Inside a field, a backslash escapes: "\\" backslash, "\t" tab, "\n" line feed, "\r" carriage
// return. A store that breaks these rules is never rewritten: the extension does not start (or a
// refresh fails) and the file stays as it is. The store is replaced whole on every change (written
// beside it, then renamed over it) and readable by its owner only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int CONTACT_STORED_FIELDS = 14;  // fields 0 to 13 have values here
constexpr int CONTACT_FIELD_COUNT = 44;    // fields 0 to 43 have names
constexpr uint32_t CONTACTS_ERR_INSUFF = 1000;
constexpr char CONTACTS_STORE_FILE[] = "contacts.txt";

struct ContactRecord {
  int32_t id;
  std::string fields[CONTACT_STORED_FIELDS];  // empty: no value
};

// Parses a store; false with a one-line reason (naming the line) for a store that breaks the rules.
bool contactsParse(const char* data, size_t size, std::vector<ContactRecord>* out, std::string* error);
// The store text of a list, which contactsParse reads back unchanged.
std::string contactsFormat(const std::vector<ContactRecord>& contacts);

// The field's name, "Invalid" outside 0 to 43.
const char* contactsFieldName(int32_t field);

void contactsRegister();

// The functions in table order.
const char* contactsGetErrorString();
uint32_t contactsGetError();
int32_t contactsGetInt(int32_t property);
const char* contactsFieldNameEntry(int32_t field);
int32_t contactsRefresh();
int32_t contactsUnavailable();
int32_t contactsCount();
int32_t contactsIdAt(int32_t index);
uint8_t contactsFieldSupported(int32_t field);
int32_t contactsValueCount(int32_t id, int32_t field);
int32_t contactsAlwaysOne();
int32_t contactsGetField(int32_t id, int32_t field, char* buffer, int32_t size, int32_t valueIndex);
int32_t contactsSetField(int32_t id, int32_t field, const char* text, int32_t valueIndex);
int32_t contactsCreate();
int32_t contactsDelete(int32_t id);
