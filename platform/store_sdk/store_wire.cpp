#include "store_wire.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>

namespace storewire {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

struct OpName {
  Op op;
  const char* name;
};
constexpr OpName kOps[] = {
    {Op::Hello, "hello"},           {Op::Ticket, "ticket"},       {Op::VerifyTicket, "verifyTicket"},
    {Op::CreateLobby, "createLobby"}, {Op::JoinLobby, "joinLobby"}, {Op::LeaveLobby, "leaveLobby"},
    {Op::MemberCount, "memberCount"}, {Op::SetLobbyData, "setLobbyData"}, {Op::GetLobbyData, "getLobbyData"},
    {Op::Overlay, "overlay"},       {Op::Poll, "poll"},           {Op::AuthorizeOrder, "authorizeOrder"},
    {Op::Bye, "bye"},
};

const char* opName(Op op) {
  for (const OpName& o : kOps)
    if (o.op == op) return o.name;
  return "poll";
}

constexpr char kHex[] = "0123456789abcdef";

std::string toHex(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void text(Writer& w, const char* key, const std::string& value) {
  w.Key(key);
  w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}
void u64(Writer& w, const char* key, uint64_t value) {
  w.Key(key);
  w.Uint64(value);
}

// Reads fields of one JSON object with their checks; the first failure is kept as the reason.
class Fields {
 public:
  explicit Fields(const rapidjson::Value& object) : object_(object) {}
  const std::string& error() const { return error_; }
  bool ok() const { return error_.empty(); }

  bool has(const char* key) const { return object_.HasMember(key); }

  uint64_t u64(const char* key) {
    const rapidjson::Value* v = find(key);
    if (!v) return 0;
    if (!v->IsUint64()) return fail(key, "is not an unsigned 64-bit number"), 0;
    return v->GetUint64();
  }
  int64_t ranged(const char* key, int64_t low, int64_t high) {
    const rapidjson::Value* v = find(key);
    if (!v) return 0;
    if (!v->IsInt64() || v->GetInt64() < low || v->GetInt64() > high)
      return fail(key, ("is not a number from " + std::to_string(low) + " to " + std::to_string(high)).c_str()), 0;
    return v->GetInt64();
  }
  bool boolean(const char* key) {
    const rapidjson::Value* v = find(key);
    if (!v) return false;
    if (!v->IsBool()) return fail(key, "is not true or false"), false;
    return v->GetBool();
  }
  std::string str(const char* key, size_t maxBytes) {
    const rapidjson::Value* v = find(key);
    if (!v) return {};
    if (!v->IsString()) return fail(key, "is not a text"), std::string();
    const size_t n = v->GetStringLength();
    if (n > maxBytes) return fail(key, ("is longer than " + std::to_string(maxBytes) + " bytes").c_str()), std::string();
    if (std::memchr(v->GetString(), 0, n)) return fail(key, "holds a zero byte"), std::string();
    return std::string(v->GetString(), n);
  }
  std::string hexBytes(const char* key, size_t maxBytes) {
    const std::string digits = str(key, maxBytes * 2);
    if (!ok()) return {};
    if (digits.size() % 2) return fail(key, "has an odd number of hexadecimal digits"), std::string();
    std::string out;
    for (size_t i = 0; i < digits.size(); i += 2) {
      const int hi = hexDigit(digits[i]), lo = hexDigit(digits[i + 1]);
      if (hi < 0 || lo < 0) return fail(key, "is not hexadecimal"), std::string();
      out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
  }

 private:
  const rapidjson::Value* find(const char* key) {
    if (!ok()) return nullptr;
    auto it = object_.FindMember(key);
    if (it == object_.MemberEnd()) {
      fail(key, "is missing");
      return nullptr;
    }
    return &it->value;
  }
  void fail(const char* key, const char* why) {
    if (ok()) error_ = std::string("\"") + key + "\" " + why;
  }
  const rapidjson::Value& object_;
  std::string error_;
};

bool parseObject(std::string_view line, rapidjson::Document* doc, std::string* error) {
  if (line.size() > kMaxLine) {
    *error = "message longer than " + std::to_string(kMaxLine) + " bytes";
    return false;
  }
  doc->Parse<rapidjson::kParseIterativeFlag>(line.data(), line.size());
  if (doc->HasParseError()) {
    *error = std::string("not JSON: ") + rapidjson::GetParseError_En(doc->GetParseError()) + " at byte " +
             std::to_string(doc->GetErrorOffset());
    return false;
  }
  if (!doc->IsObject()) {
    *error = "not a JSON object";
    return false;
  }
  return true;
}

bool parseRecord(const rapidjson::Value& v, Record* r, std::string* error) {
  if (!v.IsObject()) {
    *error = "a record is not an object";
    return false;
  }
  Fields f(v);
  r->id = static_cast<int32_t>(f.ranged("id", 0, 1000));
  if (!f.ok()) return *error = f.error(), false;
  switch (r->id) {
    case 333:
      r->lobby = f.u64("lobby");
      r->user = f.u64("friend");
      break;
    case 505:
      r->lobby = f.u64("lobby");
      r->user = f.u64("member");
      r->flag = static_cast<uint8_t>(f.ranged("success", 0, 1));
      if (f.ok() && f.has("key")) {
        r->hasEntry = true;
        r->key = f.str("key", kMaxText);
        r->value = f.str("value", kMaxValue);
      }
      break;
    case 506:
      r->lobby = f.u64("lobby");
      r->user = f.u64("userChanged");
      r->other = f.u64("makingChange");
      r->code = static_cast<uint32_t>(f.ranged("stateChange", 0, UINT32_MAX));
      break;
    case 152:
      r->app = static_cast<uint32_t>(f.ranged("app", 0, UINT32_MAX));
      r->order = f.u64("order");
      r->flag = static_cast<uint8_t>(f.ranged("authorized", 0, 1));
      break;
    case 513:
      r->call = f.u64("call");
      r->code = static_cast<uint32_t>(f.ranged("result", 0, 1000));
      r->lobby = f.u64("lobby");
      break;
    case 504:
      r->call = f.u64("call");
      r->lobby = f.u64("lobby");
      r->code = static_cast<uint32_t>(f.ranged("response", 0, 1000));
      if (f.ok() && f.has("members")) {
        const rapidjson::Value& members = v["members"];
        if (!members.IsArray() || members.Size() > kMaxMembers) {
          *error = "record 504: \"members\" is not an array of at most " + std::to_string(kMaxMembers) + " ids";
          return false;
        }
        for (const rapidjson::Value& m : members.GetArray()) {
          if (!m.IsUint64()) {
            *error = "record 504: a member is not an unsigned 64-bit number";
            return false;
          }
          r->members.push_back(m.GetUint64());
        }
      }
      break;
    default:
      *error = "record id " + std::to_string(r->id) + " is unknown";
      return false;
  }
  if ((r->id == 513 || r->id == 504) && f.ok() && r->call == 0) {
    *error = "\"call\" of a call result is 0";
    return false;
  }
  if (!f.ok()) *error = "record " + std::to_string(r->id) + ": " + f.error();
  return f.ok();
}

void writeRecord(Writer& w, const Record& r) {
  w.StartObject();
  w.Key("id");
  w.Int(r.id);
  switch (r.id) {
    case 333:
      u64(w, "lobby", r.lobby);
      u64(w, "friend", r.user);
      break;
    case 505:
      u64(w, "lobby", r.lobby);
      u64(w, "member", r.user);
      w.Key("success");
      w.Uint(r.flag);
      if (r.hasEntry) {
        text(w, "key", r.key);
        text(w, "value", r.value);
      }
      break;
    case 506:
      u64(w, "lobby", r.lobby);
      u64(w, "userChanged", r.user);
      u64(w, "makingChange", r.other);
      w.Key("stateChange");
      w.Uint(r.code);
      break;
    case 152:
      w.Key("app");
      w.Uint(r.app);
      u64(w, "order", r.order);
      w.Key("authorized");
      w.Uint(r.flag);
      break;
    case 513:
      u64(w, "call", r.call);
      w.Key("result");
      w.Uint(r.code);
      u64(w, "lobby", r.lobby);
      break;
    case 504:
      u64(w, "call", r.call);
      u64(w, "lobby", r.lobby);
      w.Key("response");
      w.Uint(r.code);
      if (!r.members.empty()) {
        w.Key("members");
        w.StartArray();
        for (uint64_t m : r.members) w.Uint64(m);
        w.EndArray();
      }
      break;
    default:
      break;
  }
  w.EndObject();
}

}  // namespace

std::string WriteRequest(const Request& q) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key("op");
  w.String(opName(q.op));
  switch (q.op) {
    case Op::Hello:
      u64(w, "user", q.user);
      text(w, "persona", q.persona);
      if (!q.secret.empty()) text(w, "secret", toHex(q.secret));
      break;
    case Op::VerifyTicket:
      text(w, "ticket", toHex(q.ticket));
      break;
    case Op::Ticket:
      if (!q.ticket.empty()) text(w, "ticket", toHex(q.ticket));
      break;
    case Op::CreateLobby:
      w.Key("lobbyType");
      w.Int(q.lobbyType);
      w.Key("maxMembers");
      w.Int(q.maxMembers);
      break;
    case Op::JoinLobby:
    case Op::LeaveLobby:
    case Op::MemberCount:
      u64(w, "lobby", q.lobby);
      break;
    case Op::SetLobbyData:
      u64(w, "lobby", q.lobby);
      text(w, "key", q.key);
      text(w, "value", q.value);
      break;
    case Op::GetLobbyData:
      u64(w, "lobby", q.lobby);
      text(w, "key", q.key);
      break;
    case Op::Overlay:
      text(w, "dialog", q.dialog);
      break;
    case Op::AuthorizeOrder:
      u64(w, "user", q.user);
      w.Key("app");
      w.Uint(q.app);
      u64(w, "order", q.order);
      w.Key("authorized");
      w.Bool(q.authorized);
      break;
    case Op::Poll:
    case Op::Bye:
      break;
  }
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

bool ParseRequest(std::string_view line, Request* out, std::string* error) {
  rapidjson::Document doc;
  if (!parseObject(line, &doc, error)) return false;
  Fields f(doc);
  const std::string name = f.str("op", 32);
  if (!f.ok()) return *error = f.error(), false;
  Request q;
  bool known = false;
  for (const OpName& o : kOps)
    if (name == o.name) q.op = o.op, known = true;
  if (!known) {
    *error = "unknown op \"" + name + "\"";
    return false;
  }
  switch (q.op) {
    case Op::Hello:
      q.user = f.u64("user");
      q.persona = f.str("persona", kMaxText);
      if (f.ok() && q.user == 0) return *error = "\"user\" is 0", false;
      if (f.ok() && f.has("secret")) {
        q.secret = f.hexBytes("secret", kSecretBytes);
        if (f.ok() && q.secret.size() != kSecretBytes)
          return *error = "\"secret\" is not " + std::to_string(kSecretBytes) + " bytes", false;
      }
      break;
    case Op::VerifyTicket:
      q.ticket = f.hexBytes("ticket", kMaxTicket);
      break;
    case Op::Ticket:
      if (f.has("ticket")) {
        q.ticket = f.hexBytes("ticket", kMaxTicket);
        if (f.ok() && q.ticket.empty()) return *error = "\"ticket\" is empty", false;
      }
      break;
    case Op::CreateLobby:
      q.lobbyType = static_cast<int32_t>(f.ranged("lobbyType", 0, 3));
      q.maxMembers = static_cast<int32_t>(f.ranged("maxMembers", 1, 250));
      break;
    case Op::JoinLobby:
    case Op::LeaveLobby:
    case Op::MemberCount:
      q.lobby = f.u64("lobby");
      break;
    case Op::SetLobbyData:
      q.lobby = f.u64("lobby");
      q.key = f.str("key", kMaxText);
      q.value = f.str("value", kMaxValue);
      break;
    case Op::GetLobbyData:
      q.lobby = f.u64("lobby");
      q.key = f.str("key", kMaxText);
      break;
    case Op::Overlay:
      q.dialog = f.str("dialog", kMaxText);
      break;
    case Op::AuthorizeOrder:
      q.user = f.u64("user");
      q.app = static_cast<uint32_t>(f.ranged("app", 0, UINT32_MAX));
      q.order = f.u64("order");
      q.authorized = f.boolean("authorized");
      break;
    case Op::Poll:
    case Op::Bye:
      break;
  }
  if (!f.ok()) return *error = f.error(), false;
  *out = std::move(q);
  return true;
}

std::string WriteReply(const Reply& r) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key("ok");
  w.Bool(r.ok);
  if (!r.ok) {
    text(w, "error", r.error);
    if (r.heldMs > 0) {
      w.Key("heldMs");
      w.Int64(r.heldMs);
    }
  } else {
    u64(w, "call", r.call);
    u64(w, "user", r.user);
    w.Key("count");
    w.Int(r.count);
    w.Key("userInterface");
    w.Bool(r.userInterface);
    text(w, "value", r.value);
    text(w, "ticket", toHex(r.ticket));
    if (!r.secret.empty()) {
      text(w, "secret", toHex(r.secret));
      w.Key("resumed");
      w.Bool(r.resumed);
    }
    w.Key("records");
    w.StartArray();
    for (const Record& record : r.records) writeRecord(w, record);
    w.EndArray();
  }
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

bool ParseReply(std::string_view line, Reply* out, std::string* error, std::vector<std::string>* dropped) {
  rapidjson::Document doc;
  if (!parseObject(line, &doc, error)) return false;
  Fields f(doc);
  Reply r;
  r.ok = f.boolean("ok");
  if (f.ok() && !r.ok) {
    r.error = f.str("error", kMaxValue);
    if (f.ok() && f.has("heldMs")) r.heldMs = f.ranged("heldMs", 1, 3600000);
  } else if (f.ok()) {
    r.call = f.u64("call");
    r.user = f.u64("user");
    r.count = static_cast<int32_t>(f.ranged("count", 0, 250));
    r.userInterface = f.boolean("userInterface");
    r.value = f.str("value", kMaxValue);
    r.ticket = f.hexBytes("ticket", kMaxTicket);
    if (f.ok() && f.has("secret")) {
      r.secret = f.hexBytes("secret", kSecretBytes);
      r.resumed = f.boolean("resumed");
    }
    if (f.ok()) {
      if (!doc.HasMember("records") || !doc["records"].IsArray())
        return *error = "\"records\" is not an array", false;
      const rapidjson::Value& records = doc["records"];
      if (records.Size() > kMaxRecords)
        return *error = "more than " + std::to_string(kMaxRecords) + " records", false;
      for (const rapidjson::Value& v : records.GetArray()) {
        Record record;
        std::string why;
        if (parseRecord(v, &record, &why)) r.records.push_back(record);
        else if (dropped) dropped->push_back(why);
      }
    }
  }
  if (!f.ok()) return *error = f.error(), false;
  *out = std::move(r);
  return true;
}

uint64_t MakeLobbyId(uint32_t serial) {
  return (uint64_t{1} << 56) | (uint64_t{8} << 52) | (uint64_t{1} << 50) | serial;
}

bool IsServiceLobbyId(uint64_t id) { return (id >> 32) == (MakeLobbyId(0) >> 32); }

size_t RecordBytes(const Record& record) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  writeRecord(w, record);
  return buffer.GetSize() + 1;  // and the comma between records
}

}  // namespace storewire
