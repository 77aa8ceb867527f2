/*
 * Builds the login and goodbye bodies, hands them to the link, and reads the bare id off a
 * received body. Both senders fill a record, serialise it with WriteServerMessage and pass the
 * stream on only if that succeeded. Offline, the goodbye stops here, while the login is handed
 * over whatever the link's state.
 */
#include "online/server_messages.h"

#include <cstring>

#include "frame/game_log.h"
#include "online/server_link.h"

namespace {

uint8_t g_loginBuffer[LOGIN_BUFFER_BYTES];

}  // namespace

void ReportBadClassName(const char* read, const char* expected) {
  qxcrt::printf("Bad Class Serialisation, trying to deserialise a \"%s\" as a \"%s\"\n", read, expected);
}

// Uses a reader of its own, so no other reader's position moves. A one-byte body holds 8 of the
// id's 10 bits and gives -1.
int32_t PeekServerMessageId(const uint8_t* body, uint32_t length) {
  BitStream reader(body, length);
  int32_t id = 0;
  reader.ReadRanged(&id, 0, SERVER_MESSAGE_ID_MAX);
  return reader.Failed() ? -1 : id;
}

void SendLogin(uint64_t playerId, const char* persona) {
  MsgLoginV2 login;
  login.playerId = playerId;
  if (persona && std::strlen(persona) < SERVER_TEXT_MAX) {
    std::strcpy(login.persona, persona);
  } else if (persona) {
    LogPrint(LOG_NETWORK, "The persona name is too long to send; logging in without it.");
  }
  // A fresh buffer each time, so the spare bits of the last byte are zero.
  std::memset(g_loginBuffer, 0, sizeof g_loginBuffer);
  BitStream writer(g_loginBuffer, sizeof g_loginBuffer);
  if (!WriteServerMessage(writer, login)) {
    LogPrint(LOG_NETWORK, "The login message could not be written.");
    return;
  }
  qxcrt::printf("Sending persona [%s]\n", login.persona);
  SendBitStream(&writer);
}

void SendGoodbye(const char* reason) {
  qxcrt::printf("Sending Goodbye\n");
  if (!IsGameServerConnected()) {
    LogPrint(LOG_NETWORK, "Not online: the goodbye \"%s\" is not sent.", reason ? reason : "");
    return;
  }
  MsgGoodbye goodbye;
  if (reason && std::strlen(reason) >= SERVER_NAME_MAX) {
    LogPrint(LOG_NETWORK, "A goodbye reason of %zu characters is too long to send.", std::strlen(reason));
    return;
  }
  if (reason) std::strcpy(goodbye.reason, reason);
  uint8_t buffer[SMALL_MESSAGE_BUFFER_BYTES] = {};
  BitStream writer(buffer, sizeof buffer);
  // The buffer is no bigger than the reason field: at 8 bits a character, 255 characters take 2040
  // of its 2048 bits, leaving too few for the id.
  if (!WriteServerMessage(writer, goodbye)) {
    LogPrint(LOG_NETWORK, "The goodbye \"%s\" does not fit its message.", goodbye.reason);
    return;
  }
  SendBitStream(&writer);
}
