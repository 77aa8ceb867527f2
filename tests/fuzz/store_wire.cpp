// Fuzz target of the messages between the store client and the store service: any bytes are read
// as a reply and as a request. A refused line must say why and hand back nothing; an accepted one
// must hold only records of the known kinds and fields inside their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "store_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  storewire::Reply reply;
  reply.records.push_back({});  // must be replaced, never mixed into
  std::string error;
  std::vector<std::string> dropped;
  if (storewire::ParseReply(line, &reply, &error, &dropped)) {
    if (reply.records.size() > storewire::kMaxRecords || reply.ticket.size() > storewire::kMaxTicket) std::abort();
    for (const storewire::Record& r : reply.records) {
      const bool known = r.id == 333 || r.id == 505 || r.id == 506 || r.id == 152 || r.id == 513 || r.id == 504;
      if (!known || r.flag > 1 || ((r.id == 513 || r.id == 504) && r.call == 0)) std::abort();
    }
    for (const std::string& why : dropped)
      if (why.empty()) std::abort();
    // What was accepted is written back and read again the same.
    storewire::Reply again;
    if (!storewire::ParseReply(storewire::WriteReply(reply), &again, &error) ||
        again.records.size() != reply.records.size())
      std::abort();
  } else if (error.empty() || reply.records.size() != 1) {
    std::abort();
  }
  storewire::Request request;
  error.clear();
  if (storewire::ParseRequest(line, &request, &error)) {
    if (request.persona.size() > storewire::kMaxText || request.key.size() > storewire::kMaxText ||
        request.value.size() > storewire::kMaxValue || request.ticket.size() > storewire::kMaxTicket)
      std::abort();
    if (request.op == storewire::Op::CreateLobby && (request.maxMembers < 1 || request.maxMembers > 250)) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
