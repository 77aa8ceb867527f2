// The MD5 message digest (RFC 1321) over bytes handed in pieces: the save file's end record and the
// signatures of analytics requests. The context is a plain record on the caller's stack with no
// constructor; Md5Start sets it up, and it must be set up again after Final before another message.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int MD5_DIGEST_BYTES = 16;
constexpr int MD5_BLOCK_BYTES = 64;

struct Md5Context {
  uint32_t state[4];
  uint32_t bitCount[2];  // low and high words of the number of bits hashed so far
  uint8_t block[MD5_BLOCK_BYTES];  // pending input
  uint8_t digest[MD5_DIGEST_BYTES];  // after Final
  char hex[MD5_DIGEST_BYTES * 2 + 1];  // after Final: 32 lower-case hexadecimal digits

  // Adds length bytes; a length of 0 changes nothing.
  void Update(const void* bytes, size_t length);
  // Pads, stores digest and hex, then zeroes state, bitCount and block: a second Final without a
  // new start does not give the digest again.
  void Final();
};

// The initial state and a bit count of 0.
void Md5Start(Md5Context* context);
// The 64-step transform of one block into the state.
void Md5Transform(Md5Context* context, const uint8_t* block);
// The 32 lower-case hexadecimal digits of a raw digest and a terminator (33 bytes).
void Md5HexText(const uint8_t* digest, char* out);
