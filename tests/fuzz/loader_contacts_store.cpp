// Fuzz target of the contacts store reader: any bytes are read as "contacts.txt". A store that is
// accepted must be written back into a text that reads back to the same contacts; a refused one
// must name its line. Nothing may read or write outside a buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/contacts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<ContactRecord> list;
  std::string error;
  if (!contactsParse(reinterpret_cast<const char*>(data), size, &list, &error)) {
    if (error.compare(0, 5, "line ") != 0) std::abort();
    return 0;
  }
  const std::string text = contactsFormat(list);
  std::vector<ContactRecord> back;
  if (!contactsParse(text.data(), text.size(), &back, &error) || back.size() != list.size()) std::abort();
  for (size_t i = 0; i < list.size(); ++i) {
    if (back[i].id != list[i].id) std::abort();
    for (int f = 0; f < CONTACT_STORED_FIELDS; ++f)
      if (back[i].fields[f] != list[i].fields[f]) std::abort();
  }
  return 0;
}
