// The big-integer store: reference-counted signed integers of any size for the crypto device's
// RSA signature check. One process-wide store; a cycle bint_start ... bint_terminate brackets
// each use, and the store is empty before and after it.
//
// Every operation takes one reference of each operand and returns a result that carries one
// reference; give an operand that must outlive the call an extra reference with bint_copy first.
// Results may be the store's permanent constants, which counting and freeing leave alone.
//
// Inconsistencies (double frees, use of freed numbers, un-freed numbers at the end) are reported
// on the crypto device as ZYR_ERR_DEVICE with the message as detail; processing goes on.
#pragma once
#include <cstdint>

struct bigint {
  int32_t refs;         // references; BINT_PERMANENT marks a constant that is never counted
  bigint* next;         // active list (check level 3) or free list
  int32_t size;         // components in use, at least 1
  int32_t capacity;     // components allocated
  int32_t sign;         // +1 or -1; zero is +1
  int64_t* components;  // base 2^31, least significant first; unnormalised sums in between
};

constexpr int32_t BINT_PERMANENT = 123456789;
constexpr int64_t BINT_BASE = int64_t{1} << 31;
constexpr int BINT_KARATSUBA_MIN = 12;  // components of the smaller factor from which to split
constexpr int BINT_SCALE = 46340;       // integer square root of 2^31

void bint_start();
void bint_terminate();
// Check level 0 to 3 (bint_start sets 3): 1 reference and allocation checks, 2 also the free
// list on every check, 3 also the active list.
void bint_set_check_level(int level);

bigint* bint_import(const uint8_t* bytes, uint32_t length);  // unsigned big-endian
bigint* bint_copy(bigint* x);
bigint* bint_clone(bigint* x);
void bint_free(bigint* x);

bigint* bint_add(bigint* a, bigint* b);
bigint* bint_subtract(bigint* a, bigint* b);
int bint_compare(bigint* a, bigint* b);  // -1, 0, 1
bigint* bint_multiply(bigint* a, bigint* b);
bigint* bint_int_divide(bigint* a, int64_t d);  // quotient, rounded towards zero
bigint* bint_divide(bigint* a, bigint* b);      // quotient, rounded towards zero
bigint* bint_mod(bigint* a, bigint* m);         // 0 to m - 1
bigint* bint_mod_power(bigint* base, bigint* exponent, bigint* m);
bigint* bint_halve(bigint* x);                  // x / 2 for x >= 0
void bint_normalise(bigint* x);

// Numbers handed out and not yet freed, and records waiting for reuse.
int bint_active_count();
int bint_free_count();
