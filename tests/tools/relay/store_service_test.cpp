// The store service and the messages it shares with the store client: requests in, replies and
// records out, the controls, and bad input refused with its reason while nothing else is lost.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "store_service.h"
#include "store_wire.h"
#include "support/store_host.h"

namespace {

using storewire::Op;
using storewire::Record;
using storewire::Reply;
using storewire::Request;

constexpr uint64_t kAnn = 0x0110000100000001ull, kBo = 0x0110000100000002ull;

// Drives the service without a socket. A Request is written to a line, handled, and its answer
// parsed back into a Reply, so these tests exercise the wire code in both directions too.
// Connection numbers are picked by the test and stand for separate clients. GoogleTest builds a
// new fixture for each test, so no lobby or session carries over.
class StoreServiceTest : public ::testing::Test {
 protected:
  Reply send(uint32_t connection, const Request& q) { return sendLine(connection, storewire::WriteRequest(q)); }
  // Takes raw text, so a test can hand over lines that WriteRequest would not produce. An
  // unreadable answer marks the test as failed but still returns the Reply, so the caller carries
  // on.
  Reply sendLine(uint32_t connection, const std::string& line) {
    Reply r;
    std::string error;
    EXPECT_TRUE(storewire::ParseReply(service_.handle(connection, line), &r, &error)) << error;
    return r;
  }
  // A failed ASSERT in a helper leaves the helper, not the test that called it.
  void hello(uint32_t connection, uint64_t user, const char* persona) {
    Request q;
    q.op = Op::Hello;
    q.user = user;
    q.persona = persona;
    ASSERT_TRUE(send(connection, q).ok);
  }
  // The lobby fields are filled in whatever the operation is, so a CreateLobby sent through here
  // makes a lobby for two, which the full-lobby check relies on.
  Reply op(uint32_t connection, Op o, uint64_t lobby = 0) {
    Request q;
    q.op = o;
    q.lobby = lobby;
    q.lobbyType = 2;
    q.maxMembers = 2;
    return send(connection, q);
  }
  // Polling takes the records out of the queue, so a later poll shows what has arrived since.
  // Tests also use it to clear a queue before the next step.
  std::vector<Record> poll(uint32_t connection) { return op(connection, Op::Poll).records; }
  // The reply to CreateLobby gives a call number; the lobby id follows in record 513, matched by
  // that number. The connection's queue must be empty beforehand, because exactly one record is
  // expected.
  uint64_t createdLobby(uint32_t connection) {
    const Reply made = op(connection, Op::CreateLobby);
    const std::vector<Record> records = poll(connection);
    EXPECT_EQ(records.size(), 1u);
    if (records.empty()) return 0;
    EXPECT_EQ(records[0].id, 513);
    EXPECT_EQ(records[0].call, made.call);
    return records[0].lobby;
  }

  StoreService service_;
};

TEST_F(StoreServiceTest, RequestsNeedAHelloExceptTheGameServersOwn) {
  EXPECT_EQ(op(1, Op::Poll).error, "no session: say hello first");
  Request verify;
  verify.op = Op::VerifyTicket;
  verify.ticket = "nope";
  // The complaint is about the ticket and not the missing session, which shows that this request
  // gets past the hello check.
  EXPECT_EQ(send(1, verify).error, "unknown ticket");
  hello(1, kAnn, "Ann");
  const Reply ticket = op(1, Op::Ticket);
  ASSERT_TRUE(ticket.ok);
  EXPECT_EQ(ticket.ticket.size(), 64u);
  verify.ticket = ticket.ticket;
  // Connection 2 has not said hello, yet it learns the user from the ticket that connection 1 was
  // given.
  const Reply verified = send(2, verify);
  EXPECT_TRUE(verified.ok);
  EXPECT_EQ(verified.user, kAnn);
}

TEST_F(StoreServiceTest, MembersHearOfEntriesLeavesAndDataAndTheLastOneClosesTheLobby) {
  hello(1, kAnn, "Ann");
  hello(2, kBo, "Bo");
  const uint64_t lobby = createdLobby(1);
  // A call number above 0 says that the join was taken up; its outcome comes later as a record.
  // The refused joins further down are read from their records in the same way.
  EXPECT_EQ(op(2, Op::JoinLobby, lobby).call > 0, true);
  std::vector<Record> bo = poll(2);
  ASSERT_EQ(bo.size(), 1u);
  // The joiner gets the result of its own call, 504 with code 1 for success. The member already
  // inside gets 506 naming the joiner, with code 0x1 for an entry.
  EXPECT_EQ(bo[0].id, 504);
  EXPECT_EQ(bo[0].code, 1u);
  std::vector<Record> ann = poll(1);
  ASSERT_EQ(ann.size(), 1u);
  EXPECT_EQ(ann[0].id, 506);
  EXPECT_EQ(ann[0].user, kBo);
  EXPECT_EQ(ann[0].code, 0x1u);
  EXPECT_EQ(op(1, Op::MemberCount, lobby).count, 2);

  Request set;
  set.op = Op::SetLobbyData;
  set.lobby = lobby;
  set.key = "PhotonRoom";
  set.value = "0110000100000001";
  EXPECT_TRUE(send(1, set).ok);
  // The member who sets the data is told as well as the other one. These polls also empty both
  // queues for the checks that follow.
  EXPECT_EQ(poll(1).size(), 1u);
  EXPECT_EQ(poll(2).size(), 1u);
  Request get;
  get.op = Op::GetLobbyData;
  get.lobby = lobby;
  get.key = "PhotonRoom";
  EXPECT_EQ(send(2, get).value, "0110000100000001");
  // A key that was not set reads as an empty value.
  get.key = "missing";
  EXPECT_EQ(send(2, get).value, "");

  // The lobby holds two: a third user is refused as full.
  hello(3, 0x0110000100000003ull, "Cy");
  op(3, Op::JoinLobby, lobby);
  EXPECT_EQ(poll(3).at(0).code, 4u);
  op(3, Op::JoinLobby, storewire::MakeLobbyId(999));
  EXPECT_EQ(poll(3).at(0).code, 2u) << "no such lobby";
  hello(4, 0x0110000100000004ull, "Di");
  set.value = "x";
  // Di has a session but has not joined, so a valid lobby id alone does not allow a change.
  EXPECT_EQ(send(4, set).error, "not a member of the lobby");

  // The lobby outlives its creator: Bo, still inside, is told of the leave with code 0x2, and the
  // lobby count drops to 0 after Bo leaves too. The variable ann is reused here for Bo's records.
  op(1, Op::LeaveLobby, lobby);
  ann = poll(2);
  ASSERT_EQ(ann.size(), 1u);
  EXPECT_EQ(ann[0].code, 0x2u);
  op(2, Op::LeaveLobby, lobby);
  EXPECT_EQ(service_.lobbyCount(), 0u);
}

// A person has no test controls: the host's invite dialog invites the one other player connected,
// and nobody when that player is not unique or has gone, or when the host holds no lobby.
TEST_F(StoreServiceTest, TheInviteDialogInvitesTheOneOtherUserConnected) {
  Request invite;
  invite.op = Op::Overlay;
  invite.dialog = "LobbyInvite";
  hello(1, kAnn, "Ann");
  // With nobody else connected the dialog still succeeds; there is simply no one to invite.
  EXPECT_TRUE(send(1, invite).ok);
  hello(2, kBo, "Bo");
  EXPECT_TRUE(send(1, invite).ok);
  EXPECT_TRUE(poll(2).empty()) << "Ann holds no lobby yet";

  const uint64_t lobby = createdLobby(1);
  invite.dialog = "Friends";
  EXPECT_TRUE(send(1, invite).ok);
  EXPECT_TRUE(poll(2).empty()) << "only the invite dialog invites";
  invite.dialog = "LobbyInvite";
  EXPECT_TRUE(send(1, invite).ok);
  std::vector<Record> bo = poll(2);
  ASSERT_EQ(bo.size(), 1u);
  EXPECT_EQ(bo[0].id, 333);
  EXPECT_EQ(bo[0].user, kAnn);
  EXPECT_EQ(bo[0].lobby, lobby);
  // The creation record was already taken by createdLobby, so an empty queue here shows that the
  // invitation added nothing for Ann.
  EXPECT_TRUE(poll(1).empty()) << "the inviter is not invited";

  hello(3, 0x0110000100000003ull, "Cy");
  const Reply refused = send(1, invite);
  EXPECT_FALSE(refused.ok) << "two others: the service does not guess, and says so";
  EXPECT_EQ(refused.error, "the invitation was not sent: 2 other players are connected to the store");
  EXPECT_TRUE(poll(2).empty());
  EXPECT_TRUE(poll(3).empty());
  // Closing a connection takes its user out of the count, which brings the others from two back to
  // one, and the same request succeeds again.
  service_.close(2);
  EXPECT_TRUE(send(1, invite).ok);
  ASSERT_EQ(poll(3).size(), 1u) << "Bo left, Cy is the one other";
}

TEST_F(StoreServiceTest, BadLinesAreRefusedWithTheirReasonAndTheQueueIsKept) {
  hello(1, kAnn, "Ann");
  std::string reply;
  // Queues one record before the bad lines so that its survival can be checked at the end. The
  // words after the command are the invited user, the inviting user and the lobby, which come back
  // as user 5 and lobby 6.
  ASSERT_TRUE(service_.control({"invite", std::to_string(kAnn), "5", "6"}, &reply)) << reply;
  // The limits are tried just outside their range: maxMembers 0 where 1 is the least, and a
  // persona of 256 bytes where 255 is the most. "abc" fails on its odd length, while "zz" has an
  // even length and fails on its digits. The texts are compared in full, so rewording a reason in
  // the service means changing it here.
  const struct {
    std::string line;
    std::string error;
  } cases[] = {
      {"", "bad request: not JSON: The document is empty. at byte 0"},
      {"[1,2]", "bad request: not a JSON object"},
      {"{\"op\":\"fly\"}", "bad request: unknown op \"fly\""},
      {"{\"op\":7}", "bad request: \"op\" is not a text"},
      {"{\"op\":\"joinLobby\"}", "bad request: \"lobby\" is missing"},
      {"{\"op\":\"joinLobby\",\"lobby\":-1}", "bad request: \"lobby\" is not an unsigned 64-bit number"},
      {"{\"op\":\"createLobby\",\"lobbyType\":2,\"maxMembers\":0}", "bad request: \"maxMembers\" is not a number from 1 to 250"},
      {"{\"op\":\"verifyTicket\",\"ticket\":\"abc\"}", "bad request: \"ticket\" has an odd number of hexadecimal digits"},
      {"{\"op\":\"verifyTicket\",\"ticket\":\"zz\"}", "bad request: \"ticket\" is not hexadecimal"},
      {"{\"op\":\"overlay\",\"dialog\":\"a\\u0000b\"}", "bad request: \"dialog\" holds a zero byte"},
      {"{\"op\":\"hello\",\"user\":0,\"persona\":\"x\"}", "bad request: \"user\" is 0"},
      {"{\"op\":\"hello\",\"user\":1,\"persona\":\"" + std::string(256, 'p') + "\"}",
       "bad request: \"persona\" is longer than 255 bytes"},
  };
  for (const auto& c : cases) {
    const Reply r = sendLine(1, c.line);
    EXPECT_FALSE(r.ok) << c.line;
    EXPECT_EQ(r.error, c.error) << c.line;
  }
  const std::vector<Record> records = poll(1);
  ASSERT_EQ(records.size(), 1u) << "the session and its queue survive the bad lines";
  EXPECT_EQ(records[0].id, 333);
  EXPECT_EQ(records[0].user, 5u);
  EXPECT_EQ(records[0].lobby, 6u);
}

TEST_F(StoreServiceTest, ControlsCheckTheirWordsAndSwitchTheirFailures) {
  std::string reply;
  // Covers no words at all, a missing word, a word that is not a number, an unknown choice and
  // numbers out of range. 4294967296 is 2^32, one more than an unsigned 32-bit field can hold.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"invite", "1", "2"},
      {"invite", "1", "x", "3"},
      {"order", "1", "4294967296", "5", "authorize"},
      {"order", "1", "2", "5", "maybe"},
      {"refuse-init", "yes"},
      {"fail-join", "1"},
      {"members", "-4"},
  };
  for (const auto& words : bad) EXPECT_FALSE(service_.control(words, &reply)) << reply;
  ASSERT_TRUE(service_.control({"refuse-init", "on"}, &reply));
  Request q;
  q.op = Op::Hello;
  q.user = kAnn;
  // The refused hello leaves the connection usable: the same request is sent again on it once the
  // switch is off.
  EXPECT_EQ(send(1, q).error, "the store refuses to start");
  ASSERT_TRUE(service_.control({"refuse-init", "off"}, &reply));
  ASSERT_TRUE(service_.control({"null-user", "on"}, &reply));
  EXPECT_FALSE(send(1, q).userInterface);
  ASSERT_TRUE(service_.control({"fail-create", "on"}, &reply));
  // The failure is reported through the record of the call, with code 2, and no lobby is left
  // behind.
  op(1, Op::CreateLobby);
  const std::vector<Record> records = poll(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].code, 2u);
  EXPECT_EQ(service_.lobbyCount(), 0u);
}

TEST_F(StoreServiceTest, AUserWhoNeverPollsKeepsOnlyTheNewestRecords) {
  hello(1, kAnn, "Ann");
  std::string reply;
  // The orders are numbered from 0, and ten more are queued than the limit allows. Orders 0 to 9
  // are pushed out, so the oldest one left is number 10.
  for (size_t i = 0; i < StoreService::kMaxQueued + 10; ++i)
    ASSERT_TRUE(service_.control({"order", std::to_string(kAnn), "1", std::to_string(i), "authorize"}, &reply));
  std::vector<Record> all;
  // Polls until nothing comes back, so the test does not depend on how many records one reply
  // carries.
  for (std::vector<Record> some; !(some = poll(1)).empty();) all.insert(all.end(), some.begin(), some.end());
  ASSERT_EQ(all.size(), StoreService::kMaxQueued);
  EXPECT_EQ(all.front().order, 10u);
}

// ---- the messages -----------------------------------------------------------------------------------

TEST(StoreWire, RepliesCarryEveryRecordKindAndDropOnlyTheBadOnes) {
  Reply r;
  r.ok = true;
  // The length is given because the first byte is zero and would otherwise end the text. The three
  // bytes check that a ticket may hold any binary value.
  r.ticket = std::string("\x00\xff\x10", 3);
  // The values are positional: the fifth is other, the sixth order, the seventh app and the eighth
  // code, as the checks below read them back.
  r.records = {Record{333, 0, 7, 8}, Record{505, 0, 7, 9, 0, 0, 0, 0, 1}, Record{506, 0, 7, 9, 10, 0, 0, 2},
               Record{152, 0, 0, 0, 0, UINT64_MAX, 77, 0, 1}, Record{513, 4, 7, 0, 0, 0, 0, 1},
               Record{504, 5, 7, 0, 0, 0, 0, 11}};
  Reply back;
  std::string error;
  ASSERT_TRUE(storewire::ParseReply(storewire::WriteReply(r), &back, &error)) << error;
  EXPECT_EQ(back.ticket, r.ticket);
  ASSERT_EQ(back.records.size(), r.records.size());
  // The largest 64-bit value would not come back exactly if the number passed through a double,
  // which is exact only up to 2^53.
  EXPECT_EQ(back.records[3].order, UINT64_MAX);
  EXPECT_EQ(back.records[3].app, 77u);
  EXPECT_EQ(back.records[2].other, 10u);
  EXPECT_EQ(back.records[5].code, 11u);

  // Six entries, of which the first alone is valid. The others have a flag of 2, an unknown id, a
  // call number of 0, a text in place of an object, and a stateChange of 2^32, one above its
  // limit.
  const std::string line =
      "{\"ok\":true,\"call\":0,\"user\":0,\"count\":0,\"userInterface\":true,\"value\":\"\",\"ticket\":\"\","
      "\"records\":[{\"id\":152,\"app\":1,\"order\":2,\"authorized\":1},{\"id\":152,\"app\":1,\"order\":3,"
      "\"authorized\":2},{\"id\":999},{\"id\":513,\"call\":0,\"result\":1,\"lobby\":1},\"x\","
      "{\"id\":506,\"lobby\":1,\"userChanged\":2,\"makingChange\":3,\"stateChange\":4294967296}]}";
  std::vector<std::string> dropped;
  // The reply as a whole is accepted although five records are bad; their reasons are listed in
  // the order of the records.
  ASSERT_TRUE(storewire::ParseReply(line, &back, &error, &dropped)) << error;
  ASSERT_EQ(back.records.size(), 1u);
  EXPECT_EQ(back.records[0].order, 2u);
  EXPECT_EQ(dropped, (std::vector<std::string>{"record 152: \"authorized\" is not a number from 0 to 1",
                                                "record id 999 is unknown", "\"call\" of a call result is 0",
                                                "a record is not an object",
                                                "record 506: \"stateChange\" is not a number from 0 to 4294967295"}));
  // A fault in the reply's own fields rejects all of it, unlike a fault inside one record.
  EXPECT_FALSE(storewire::ParseReply("{\"ok\":true}", &back, &error));
  EXPECT_EQ(error, "\"call\" is missing");
  // One byte over the limit. The text is blank, so an error about the length shows that size is
  // checked ahead of the JSON.
  EXPECT_FALSE(storewire::ParseReply(std::string(storewire::kMaxLine + 1, ' '), &back, &error));
  EXPECT_EQ(error, "message longer than 65536 bytes");
  // At 30000 bytes this is well within the line limit, so it is the nesting that gets refused.
  EXPECT_FALSE(storewire::ParseReply(std::string(30000, '[') , &back, &error)) << "deep nesting is refused, not recursed";
}

// ---- over the socket ----------------------------------------------------------------------------------

TEST(StoreServer, AnswersEachLineOnLoopbackAndDropsAConnectionPastTheLineLimit) {
  testsupport::StoreHost host;
  ASSERT_TRUE(host.ok());
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(std::stoi(host.address().substr(10))));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Returns once the data ends in a newline, after 3 s of silence, or when the peer closes. TCP
  // may join or split replies, so one call can bring one reply or both.
  auto readAll = [&] {
    std::string in;
    char buffer[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 3000) <= 0) break;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      in.append(buffer, static_cast<size_t>(n));
      if (in.find('\n') != std::string::npos && in.back() == '\n') break;
    }
    return in;
  };
  // The second line is malformed on purpose: the connection must stay open after it, because the
  // oversized line below is sent on it.
  const std::string two = "{\"op\":\"poll\"}\nnot json\n";
  ASSERT_EQ(::send(fd, two.data(), two.size(), 0), static_cast<ssize_t>(two.size()));
  std::string replies = readAll();
  while (std::count(replies.begin(), replies.end(), '\n') < 2) replies += readAll();
  EXPECT_NE(replies.find("no session: say hello first"), std::string::npos) << replies;
  EXPECT_NE(replies.find("bad request: not JSON"), std::string::npos) << replies;
  // There is no newline in this text, so the server has to refuse it by length without waiting for
  // the line to end. MSG_NOSIGNAL keeps the test alive if the server closes while the text is
  // still being sent.
  const std::string huge(storewire::kMaxLine + 10, 'x');
  ::send(fd, huge.data(), huge.size(), MSG_NOSIGNAL);
  std::string last;
  for (std::string more; !(more = readAll()).empty();) last += more;
  EXPECT_NE(last.find("message too long"), std::string::npos);
  char byte;
  // Zero is an orderly close and -1 an error such as a reset, which can follow when a socket is
  // closed with input still unread. Both count as closed.
  EXPECT_LE(::recv(fd, &byte, 1, 0), 0) << "the connection was closed";
  ::close(fd);
}

}  // namespace
