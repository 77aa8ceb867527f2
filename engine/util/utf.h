// UTF-16 and UTF-8 converters for the network kit's glue. Each 16-bit unit is encoded alone
// (surrogates one by one); malformed UTF-8 gives U+FFFD. Nothing is reported.
#pragma once
#include <cstdint>

// Bytes the encoding needs (a count of -1: up to the terminating zero unit, not included), or -1
// when the buffer does not hold them. With no buffer only the length is computed.
int QxUtf16ToUtf8(const uint16_t* text, int count, char* out, int size);
// Units produced (a count of -1: the text's length plus its terminating zero), or -1 when the
// output is too small while input remains. With no output only the count is computed.
int QxUtf8ToUtf16(const char* text, int count, uint16_t* out, int capacity);
