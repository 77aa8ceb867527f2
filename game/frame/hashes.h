// Small shared operations of the game: the one-at-a-time hash that names every "hashstring" of the
// game's data (cards, unlocks, shop items, sounds, effects), a 64-bit buffer hash for the server
// link, a random number in a range, and a few vector and matrix helpers.
#pragma once
#include <cstdint>

#include "util/geometry.h"

// The state starts at 0 and continues byte by byte; no final mixing until OneAtATimeHashFinal.
void OneAtATimeHash(uint32_t* state, const char* text);
void OneAtATimeHashUpdate(uint32_t* state, const void* bytes, unsigned int length);
uint32_t OneAtATimeHashFinal(const uint32_t* state);
// The id of a hashstring: the final value of the text's hash.
uint32_t HashStringId(const char* text);

// The first 8 bytes of the bytes' SHA-1 digest as a little-endian number; 0 when the digest
// cannot be made (a negative length or no SHA-1 in the system layer).
uint64_t HashBuffer64(const void* bytes, int length);

// a + (b - a) * rand() / 32767; a and b in either order. Draws one random number.
float RandomRange(float a, float b);

// Randoms that a key of 8 bytes (a cell's or an object's position) and a seed always give, so that
// scattered objects come out the same on every run and every machine: 16 bits of the final hash of
// the key bytes followed by the seed's 4 little-endian bytes. The int form is in [lo, hi) (hi is
// never returned; lo when the two are equal), the float form in [lo, hi).
int32_t HashRandomInt(const void* key, uint32_t seed, int32_t lo, int32_t hi);
float HashRandomRange(const void* key, uint32_t seed, float lo, float hi);

CQxVec3* SetVec3(CQxVec3* vector, float x, float y, float z);
// Every one of the nine elements times s.
float* ScaleMatrix33(float* matrix, float s);
float DistanceSquared2D(const float* p, const float* q);
// The signed angle from (ax, ay) to (bx, by) in radians; az is not used.
float AngleBetween2D(float ax, float ay, float az, float bx, float by);
// A rotation whose rows are right, up and forward, forward pointing from eye to target; right is
// (1, 0, 0) when up and forward are parallel.
void SetLookRotation(float* matrix, const CQxVec3* eye, const CQxVec3* target, const CQxVec3* up);
// Copies the text with its terminator into the buffer, which the caller makes large enough; a null
// text empties it.
char* AssignText(char* buffer, const char* text);
