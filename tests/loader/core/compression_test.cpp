// The decompression service: detection, stream reads in every piece size, the one-shot call with
// its own and the caller's output, and the failures of bad, cut and exhausted input. Compressed
// samples are made here with zlib and liblzma.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "app_stack.h"
#include "compression.h"
#include "entries.h"
#include "errors.h"
#include "fixtures/common/codec_probe.h"
#include "loader.h"
#include "report.h"
#include "subsystems.h"
#include "support/app_memory.h"
#include "support/temp_folder.h"
#include "table.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::HasSubstr;

// Text-like data that compresses but is not one long run.
Bytes sample(size_t size) {
  Bytes out(size);
  // The fixed seed gives the same bytes on each run, and a shorter sample is a prefix of a longer
  // one.
  uint32_t x = 12345;
  static const char kWords[][8] = {"terrain", "follow", "shrine", "mana", "village", "rock"};
  size_t i = 0;
  while (i < size) {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The word is picked
    // from the upper bits because the low bits of such a generator repeat after a short period.
    x = x * 1103515245u + 12345u;
    const char* w = kWords[(x >> 16) % 6];
    // The second condition cuts the last word where the requested size ends, so the result has
    // exactly `size` bytes.
    for (size_t k = 0; w[k] && i < size; ++k) out[i++] = static_cast<uint8_t>(w[k]);
    if (i < size) out[i++] = ' ';
  }
  return out;
}

// The sign and range of windowBits choose the wrapping: 15 writes a zlib header and checksum,
// adding 16 writes gzip's, and a negative value writes bare deflate data. The output is sized from
// deflateBound so that a single call with Z_FINISH can end the stream.
Bytes deflateWith(const Bytes& data, int windowBits) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, data.size()) + 64);
  z.next_in = const_cast<uint8_t*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // total_out has to be read before deflateEnd releases the stream.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes zlibOf(const Bytes& data) { return deflateWith(data, 15); }
Bytes gzipOf(const Bytes& data) { return deflateWith(data, 15 + 16); }
Bytes rawDeflateOf(const Bytes& data) { return deflateWith(data, -15); }

// Writes the low byte first whatever the machine's own order: 0x900001 becomes 01 00 90 00. The
// gzip trailer and the LZMA dictionary size are both stored this way.
void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 13-byte stand-alone header with the uncompressed size filled in (and an end marker).
Bytes lzmaOf(const Bytes& data) {
  lzma_stream s = LZMA_STREAM_INIT;
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  // The out-of-memory test looks for this size, 65536, in the error text, so the two must change
  // together.
  options.dict_size = 1 << 16;
  EXPECT_EQ(lzma_alone_encoder(&s, &options), LZMA_OK);
  // Room for half as much again plus 1024 bytes, so that one call can finish even on data that
  // does not shrink.
  Bytes out(data.size() + data.size() / 2 + 1024);
  s.next_in = data.data();
  s.avail_in = data.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  EXPECT_EQ(lzma_code(&s, LZMA_FINISH), LZMA_STREAM_END);
  out.resize(s.total_out);
  lzma_end(&s);
  const uint64_t size = data.size();
  // Byte 0 holds the properties, bytes 1 to 4 the dictionary size and bytes 5 to 12 the
  // uncompressed size, low byte first. The encoder marks that size as unknown because it writes
  // the header before it has seen the data.
  for (int i = 0; i < 8; ++i) out[5 + i] = static_cast<uint8_t>(size >> (8 * i));
  return out;
}

// A read function over a byte vector that hands out at most `piece` bytes per request when
// piece is set (a short answer ends the input, as the interface says).
struct Source {
  // The vector is borrowed and must outlive the stream. `pos` moves forward and is never reset, so
  // a second stream over the same data needs a Source of its own. `calls` lets a test show that a
  // refused call read nothing.
  const Bytes* data;
  size_t pos = 0;
  int calls = 0;
};

// Fills the request completely while data remains, so a short answer comes just at the end, and 0
// once nothing is left. With 40 bytes of data and requests of 16 the answers are 16, 16 and 8.
int32_t sourceRead(zyrDecompressionRequest* request, void* userData) {
  auto& s = *static_cast<Source*>(userData);
  ++s.calls;
  size_t n = s.data->size() - s.pos;
  if (n > request->length) n = request->length;
  std::memcpy(request->buffer, s.data->data() + s.pos, n);
  s.pos += n;
  return static_cast<int32_t>(n);
}

class Decompression : public ::testing::Test {
 protected:
  // The service is started after the thread record, the error recording and the application
  // memory, and TearDown takes them down with the service first.
  void SetUp() override {
    threadRecordAttach();
    errorRecordingPush();
    ASSERT_TRUE(testsupport::startAppMemoryOnProcessHeap());
    compressionStart();
    zyrCompressionGetError();
    // The flag is global to the process. It is saved and cleared here and put back in TearDown, so
    // the test that provokes a shortage does not change what other tests see.
    outOfMemoryBefore_ = g_outOfMemory;
    g_outOfMemory = false;
  }
  void TearDown() override {
    // Switches the forced allocation failures off before anything is closed, since a test that
    // stopped early may have left a countdown running.
    codecHeapFailAfter(-1);
    compressionStop();
    testsupport::stopAppMemory();
    errorRecordingPop();
    g_outOfMemory = outOfMemoryBefore_;
  }
  bool outOfMemoryBefore_ = false;

  // Reads a whole stream in pieces of `piece` bytes; false when a read fails.
  static bool readAll(zyrDecompressionHandle h, size_t piece, Bytes* out) {
    // A read shorter than the request marks the end. When the size is a multiple of the piece one
    // more read is needed: 20000 bytes in pieces of 1000 take twenty full reads and one that
    // returns 0. The bytes are appended, so `out` should start empty if it is to be compared.
    Bytes buffer(piece);
    for (;;) {
      // The length goes in as the room available and comes back as the bytes delivered, so it has
      // to be set again before each read.
      uint32_t length = static_cast<uint32_t>(piece);
      if (zyrCompressionDecompRead(h, buffer.data(), &length) != 0) return false;
      out->insert(out->end(), buffer.begin(), buffer.begin() + length);
      if (length < piece) return true;
    }
  }

  static void expectError(uint32_t code, const char* detail) {
    // The code is read before the text, so the text must remain available after
    // zyrCompressionGetError. The detail is matched as a part of the message, which may carry more
    // around it.
    EXPECT_EQ(zyrCompressionGetError(), code);
    EXPECT_THAT(zyrCompressionGetErrorString(), HasSubstr(detail));
  }

  // One-shot decoding into a service-allocated output.
  static int32_t oneShot(const Bytes& in, int32_t algorithm, Bytes* out) {
    // A null output pointer asks the service to allocate. On success the block belongs to the
    // caller and goes back through zyrFree once it is copied. On failure the helper checks that no
    // pointer or length leaks out, and leaves `out` unchanged.
    void* output = nullptr;
    uint32_t length = 0;
    const int32_t r = zyrCompressionDecomp(in.data(), static_cast<uint32_t>(in.size()), &output,
                                           &length, algorithm);
    if (r == 0) {
      out->assign(static_cast<uint8_t*>(output), static_cast<uint8_t*>(output) + length);
      zyrFree(output);
    } else {
      EXPECT_EQ(output, nullptr);
      EXPECT_EQ(length, 0u);
    }
    return r;
  }
};

enum Format { kZlib, kGzip, kLzma };
const char* formatName(Format f) { return f == kZlib ? "Zlib" : f == kGzip ? "Gzip" : "Lzma"; }
Bytes encode(Format f, const Bytes& data) {
  return f == kZlib ? zlibOf(data) : f == kGzip ? gzipOf(data) : lzmaOf(data);
}
int32_t algorithmOf(Format f) { return f == kZlib ? DECOMP_ZLIB : f == kGzip ? DECOMP_GZIP : DECOMP_LZMA; }

// ---- Every format, detected and named, in the one-shot and the stream form -------------------

struct FormatCase {
  Format format;
  size_t size;
};

// Takes the set-up and helpers from the fixture and adds the parameter, so the parameterised tests
// run against the same freshly started service as the plain ones.
class DecompressionFormat : public Decompression,
                            public ::testing::WithParamInterface<FormatCase> {};

TEST_P(DecompressionFormat, DetectedAndNamedDataDecodesWholeInOneShot) {
  const Bytes data = sample(GetParam().size);
  const Bytes packed = encode(GetParam().format, data);
  for (int32_t algorithm : {int32_t{DECOMP_DETECT}, algorithmOf(GetParam().format)}) {
    Bytes out;
    ASSERT_EQ(oneShot(packed, algorithm, &out), 0) << zyrCompressionGetErrorString();
    EXPECT_EQ(out, data) << "algorithm " << algorithm;
  }
}

TEST_P(DecompressionFormat, StreamReadsInAnyPieceSizeGiveTheDataThenNothing) {
  const Bytes data = sample(GetParam().size);
  const Bytes packed = encode(GetParam().format, data);
  // The sizes exercise different endings. 1 and 1000 divide the 20000 and 300000 byte samples, so
  // the end arrives as an empty read, while 7 leaves a remainder (20000 = 2857 * 7 + 1). 65536 is
  // larger than the small sample and takes it in one read.
  for (size_t piece : {size_t{1}, size_t{7}, size_t{1000}, size_t{65536}}) {
    Source source{&packed};
    const zyrDecompressionHandle h = zyrCompressionDecompInit(DECOMP_DETECT, sourceRead, &source);
    ASSERT_NE(h, 0) << zyrCompressionGetErrorString();
    Bytes out;
    ASSERT_TRUE(readAll(h, piece, &out)) << "piece " << piece << ": " << zyrCompressionGetErrorString();
    EXPECT_EQ(out, data) << "piece " << piece;
    uint8_t byte;
    uint32_t length = 1;
    EXPECT_EQ(zyrCompressionDecompRead(h, &byte, &length), 0);  // finished: 0 bytes, no failure
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(zyrCompressionDecompFinal(h), 0);
  }
}

// A stream cut in the middle never passes for complete data, in either form.
TEST_P(DecompressionFormat, StreamCutInTheMiddleFailsInBothForms) {
  const Bytes data = sample(GetParam().size);
  Bytes packed = encode(GetParam().format, data);
  // The first half keeps the header, so detection and opening still succeed and the failure has to
  // come from decoding.
  packed.resize(packed.size() / 2);

  Bytes out;
  EXPECT_EQ(oneShot(packed, DECOMP_DETECT, &out), 1);
  expectError(ZYR_COMPRESSION_ERR_INSUFF, "Input stream ended before all output data could be produced");

  Source source{&packed};
  const zyrDecompressionHandle h = zyrCompressionDecompInit(DECOMP_DETECT, sourceRead, &source);
  ASSERT_NE(h, 0);
  EXPECT_FALSE(readAll(h, 4096, &out));
  EXPECT_EQ(zyrCompressionGetError(), uint32_t{ZYR_COMPRESSION_ERR_INSUFF});
  // The failed stream repeats its own failure, even after the application read the error.
  uint8_t buffer[16];
  // Set to the full size so that the 0 found afterwards must have been written by the failing
  // call.
  uint32_t length = sizeof buffer;
  EXPECT_EQ(zyrCompressionDecompRead(h, buffer, &length), 1);
  EXPECT_EQ(length, 0u);
  expectError(ZYR_COMPRESSION_ERR_INSUFF, "Input stream ended before all output data could be produced");
  EXPECT_EQ(zyrCompressionDecompFinal(h), 0);
}

// The prefix is left empty, so the names read like
// DecompressionFormat.StreamCutInTheMiddleFailsInBothForms/Zlib20000.
INSTANTIATE_TEST_SUITE_P(, DecompressionFormat,
                         ::testing::Values(FormatCase{kZlib, 20000}, FormatCase{kGzip, 20000},
                                           FormatCase{kLzma, 20000}, FormatCase{kZlib, 300000},
                                           FormatCase{kLzma, 300000}),
                         [](const auto& info) {
                           return std::string(formatName(info.param.format)) +
                                  std::to_string(info.param.size);
                         });

// ---- Detection -------------------------------------------------------------------------------

TEST_F(Decompression, OneByteOfInputIsUncompressedData) {
  // 0x78 is the usual first byte of a zlib stream, but that header takes two bytes, so a lone one
  // cannot be recognised and is returned as it is.
  const Bytes one = {0x78};
  Bytes out;
  ASSERT_EQ(oneShot(one, DECOMP_DETECT, &out), 0) << zyrCompressionGetErrorString();
  EXPECT_EQ(out, one);
}

TEST_F(Decompression, GzipDataAskedForAsZlibIsRefusedAtInit) {
  const Bytes packed = gzipOf(sample(500));
  Source source{&packed};
  // The mismatch is found while opening, so the service has already asked the read function for
  // the first bytes before it hands out a handle.
  EXPECT_EQ(zyrCompressionDecompInit(DECOMP_ZLIB, sourceRead, &source), 0);
  expectError(ZYR_COMPRESSION_ERR_BAD_DATA,
              "Wrong algorithm 3 detected when decompression data (user specified 2)");
  // The refused stream left no record behind: four more streams still open.
  const Bytes plain = sample(100);
  // Four is the limit on open streams, so a record still held by the refused one would make the
  // last of these fail. They are left open for compressionStop in TearDown.
  Source sources[4] = {{&plain}, {&plain}, {&plain}, {&plain}};
  for (Source& s : sources) EXPECT_NE(zyrCompressionDecompInit(DECOMP_DETECT, sourceRead, &s), 0);
}

TEST_F(Decompression, DataNamedUncompressedIsCopiedWhateverItLooksLike) {
  // The bytes would be detected as zlib. Naming them uncompressed overrides that, and the packed
  // form itself comes back.
  const Bytes packed = zlibOf(sample(500));
  Bytes out;
  ASSERT_EQ(oneShot(packed, DECOMP_UNCOMPRESSED, &out), 0);
  EXPECT_EQ(out, packed);
}

TEST_F(Decompression, UncompressedReadByteByByteGivesEachByteOnceThenInsufficient) {
  const Bytes data = sample(40);  // longer than the look-ahead, which must not repeat
  Source source{&data};
  const zyrDecompressionHandle h = zyrCompressionDecompInit(DECOMP_DETECT, sourceRead, &source);
  ASSERT_NE(h, 0);
  Bytes out;
  uint8_t byte;
  uint32_t length = 1;
  // Plain data has no end mark, so the service cannot tell a finished input from a cut one. The
  // end therefore shows as a failure: 40 reads give one byte, and the 41st fails with the
  // insufficient-input code.
  while (zyrCompressionDecompRead(h, &byte, &length) == 0) {
    ASSERT_EQ(length, 1u);
    out.push_back(byte);
  }
  EXPECT_EQ(out, data);
  EXPECT_EQ(zyrCompressionGetError(), uint32_t{ZYR_COMPRESSION_ERR_INSUFF});
  // An uncompressed stream keeps no failure: it asks again and answers the same.
  length = 1;
  EXPECT_EQ(zyrCompressionDecompRead(h, &byte, &length), 1);
  EXPECT_EQ(zyrCompressionDecompFinal(h), 0);
}

// Dictionary sizes up to 0x900000 are LZMA; one more is taken for plain data.
TEST_F(Decompression, LzmaHeaderDictionaryLimitDecidesDetection) {
  const Bytes data = sample(3000);
  Bytes packed = lzmaOf(data);
  // Overwrites the dictionary size in the header. The data was packed with a 65536-byte
  // dictionary, so its back references still fit a larger one and decoding gives the same result.
  putLe32(&packed[1], 0x900000);
  Bytes out;
  ASSERT_EQ(oneShot(packed, DECOMP_DETECT, &out), 0) << zyrCompressionGetErrorString();
  EXPECT_EQ(out, data);

  putLe32(&packed[1], 0x900001);
  // Detection now says plain data, so the call succeeds but returns the packed bytes unchanged.
  // Naming LZMA turns the same input into an error, because the named and the detected algorithm
  // must agree.
  ASSERT_EQ(oneShot(packed, DECOMP_DETECT, &out), 0);
  EXPECT_EQ(out, packed);
  EXPECT_EQ(oneShot(packed, DECOMP_LZMA, &out), 1);
  expectError(ZYR_COMPRESSION_ERR_BAD_DATA,
              "Wrong algorithm 1 detected when decompression data (user specified 4)");
}

TEST_F(Decompression, LzmaPropertiesTheDecoderRefusesAreBadData) {
  Bytes packed = lzmaOf(sample(3000));
  // The properties byte combines three settings as (pb * 5 + lp) * 9 + lc. With the largest values
  // 4, 4 and 8 that is 224, so 225 is the first value the decoder cannot accept.
  packed[0] = 225;  // within detection's limit, beyond what the decoder takes
  Bytes out;
  EXPECT_EQ(oneShot(packed, DECOMP_LZMA, &out), 1);
  EXPECT_EQ(zyrCompressionGetError(), uint32_t{ZYR_COMPRESSION_ERR_BAD_DATA});
}

// ---- Output rules ----------------------------------------------------------------------------

TEST_F(Decompression, OneShotIntoSmallCallerBufferFillsItAndSucceeds) {
  const Bytes data = sample(10000);
  for (Format f : {kZlib, kGzip, kLzma}) {
    const Bytes packed = encode(f, data);
    uint8_t buffer[100];
    // A non-null pointer means the caller supplies the buffer, and `length` then states its size.
    // The service may not replace the pointer or write past those 100 bytes. Stopping with 9900
    // bytes still undelivered is a success, unlike input that ends too early.
    void* output = buffer;
    uint32_t length = sizeof buffer;
    ASSERT_EQ(zyrCompressionDecomp(packed.data(), static_cast<uint32_t>(packed.size()), &output,
                                   &length, DECOMP_DETECT),
              0)
        << formatName(f);
    EXPECT_EQ(output, buffer);
    ASSERT_EQ(length, sizeof buffer);
    EXPECT_EQ(0, std::memcmp(buffer, data.data(), sizeof buffer)) << formatName(f);
  }
}

TEST_F(Decompression, OneShotIntoLargeCallerBufferReportsTheDataSize) {
  const Bytes data = sample(5000);
  const Bytes packed = zlibOf(data);
  // With 8000 bytes of room for 5000 bytes of data, the length must come back as 5000, not as the
  // size of the buffer.
  Bytes buffer(8000);
  void* output = buffer.data();
  uint32_t length = static_cast<uint32_t>(buffer.size());
  ASSERT_EQ(zyrCompressionDecomp(packed.data(), static_cast<uint32_t>(packed.size()), &output,
                                 &length, DECOMP_ZLIB),
            0);
  ASSERT_EQ(length, data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
}

TEST_F(Decompression, HighlyCompressedDataGrowsTheOutputUntilItFits) {
  // One repeated letter packs to a tiny fraction of its size, so an output block sized by the
  // input is far too small and has to be enlarged on the way.
  const Bytes data(2'000'000, 'v');
  for (Format f : {kZlib, kLzma}) {
    Bytes out;
    ASSERT_EQ(oneShot(encode(f, data), DECOMP_DETECT, &out), 0) << formatName(f);
    EXPECT_EQ(out, data) << formatName(f);
  }
}

TEST_F(Decompression, EmptyZlibStreamGivesZeroBytes) {
  // The three bytes put in beforehand show that the helper really replaced the content: an empty
  // result counts as a success with length 0, not as a failure.
  Bytes out{1, 2, 3};
  ASSERT_EQ(oneShot(zlibOf({}), DECOMP_ZLIB, &out), 0);
  EXPECT_TRUE(out.empty());
}

// ---- gzip header and trailer -----------------------------------------------------------------

Bytes gzipByHand(const Bytes& data, uint8_t flags, const Bytes& optional) {
  // Builds the member piece by piece because deflateWith never sets the optional header fields.
  // Ten fixed bytes come first, then the optional fields, the bare deflate data and the trailer.
  // `flags` must match what `optional` contains, or the decoder takes field bytes for data.
  Bytes out = {0x1F, 0x8B, 8, flags, 0, 0, 0, 0, 0, 3};
  out.insert(out.end(), optional.begin(), optional.end());
  const Bytes body = rawDeflateOf(data);
  out.insert(out.end(), body.begin(), body.end());
  uint8_t trailer[8];
  // The trailer holds the CRC-32 of the uncompressed data and then its size, four bytes each. Both
  // are taken from `data`, not from the packed body.
  putLe32(trailer, static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
  putLe32(trailer + 4, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), trailer, trailer + 8);
  return out;
}

TEST_F(Decompression, GzipOptionalHeaderFieldsAreSkipped) {
  const Bytes data = sample(4000);
  // The extra field starts with its own length in two bytes, low byte first: 5, 0 and then five
  // bytes. The name and the comment have no length and end at a zero byte.
  Bytes optional = {5, 0, 'x', 'x', 'x', 'x', 'x'};                  // extra field
  for (char c : std::string("map.bin")) optional.push_back(static_cast<uint8_t>(c));
  optional.push_back(0);                                             // file name
  for (char c : std::string("a note")) optional.push_back(static_cast<uint8_t>(c));
  optional.push_back(0);                                             // comment
  optional.push_back(0xAB);                                          // header CRC
  optional.push_back(0xCD);
  Bytes out;
  // The flags announce extra field, name, comment and header CRC. The order in which they are
  // combined does not matter, but the fields must lie in the order the format fixes, which is the
  // order they were appended above.
  ASSERT_EQ(oneShot(gzipByHand(data, 0x04 | 0x08 | 0x10 | 0x02, optional), DECOMP_GZIP, &out), 0)
      << zyrCompressionGetErrorString();
  EXPECT_EQ(out, data);
}

// A gzip magic followed by something that is no gzip header is read as a zlib stream from the
// byte where the header check stopped.
TEST_F(Decompression, BrokenGzipHeaderRestartsAsZlibWhereTheCheckStopped) {
  const Bytes data = sample(2000);
  // After the magic the header check expects the method byte 8 and meets 0x78. It stops on that
  // byte, which is exactly where the zlib stream begins, so nothing is lost when decoding restarts
  // there.
  Bytes packed = {0x1F, 0x8B};
  const Bytes z = zlibOf(data);  // its first byte 0x78 is no deflate method
  packed.insert(packed.end(), z.begin(), z.end());
  Bytes out;
  ASSERT_EQ(oneShot(packed, DECOMP_DETECT, &out), 0) << zyrCompressionGetErrorString();
  EXPECT_EQ(out, data);
}

struct TrailerCase {
  const char* name;
  int offset;     // byte of the trailer changed (from the end), or 0 to cut it
  uint32_t code;
  const char* detail;
};

class DecompressionGzipTrailer : public Decompression,
                                 public ::testing::WithParamInterface<TrailerCase> {};

TEST_P(DecompressionGzipTrailer, MismatchOrMissingTrailerFailsInBothForms) {
  const Bytes data = sample(6000);
  Bytes packed = gzipOf(data);
  // Offset 8 hits the first byte of the CRC and offset 1 the top byte of the length, where the
  // flipped bit turns 6000 into 6000 + 2^24. The compressed data before the trailer stays intact,
  // so just the final comparison can fail. Offset 0 cuts five bytes and leaves three of the
  // trailer's eight.
  if (GetParam().offset) packed[packed.size() - GetParam().offset] ^= 0x01;
  else packed.resize(packed.size() - 5);

  Bytes out;
  EXPECT_EQ(oneShot(packed, DECOMP_DETECT, &out), 1);
  expectError(GetParam().code, GetParam().detail);

  Source source{&packed};
  const zyrDecompressionHandle h = zyrCompressionDecompInit(DECOMP_GZIP, sourceRead, &source);
  ASSERT_NE(h, 0);
  // The 6000 data bytes are decodable, but the stream must still end in a failure and not in a
  // short read, which readAll would take for success.
  EXPECT_FALSE(readAll(h, 1024, &out));
  expectError(GetParam().code, GetParam().detail);
  zyrCompressionDecompFinal(h);
}

INSTANTIATE_TEST_SUITE_P(
    , DecompressionGzipTrailer,
    ::testing::Values(
        TrailerCase{"WrongCrc", 8, ZYR_COMPRESSION_ERR_BAD_DATA, "gzip trailer does not match"},
        TrailerCase{"WrongLength", 1, ZYR_COMPRESSION_ERR_BAD_DATA, "gzip trailer does not match"},
        TrailerCase{"Missing", 0, ZYR_COMPRESSION_ERR_INSUFF, "ended before the gzip trailer"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Bad data and bad calls ------------------------------------------------------------------

TEST_F(Decompression, CorruptDeflateDataIsBadData) {
  Bytes packed = zlibOf(sample(20000));
  // Starts at byte 10, behind the two-byte zlib header, so the data still passes as zlib and the
  // damage is met by the decoder.
  for (size_t i = 10; i < 40; ++i) packed[i] ^= 0x5A;
  Bytes out;
  EXPECT_EQ(oneShot(packed, DECOMP_ZLIB, &out), 1);
  expectError(ZYR_COMPRESSION_ERR_BAD_DATA, "incorrect data format or corrupt data");
}

TEST_F(Decompression, CorruptZlibChecksumIsBadData) {
  const Bytes data = sample(3000);
  Bytes packed = zlibOf(data);
  // The last byte belongs to the Adler-32 checksum at the end. The whole content decodes properly
  // before the mismatch is found, and the call must fail all the same.
  packed.back() ^= 0x01;
  Bytes out;
  EXPECT_EQ(oneShot(packed, DECOMP_ZLIB, &out), 1);
  expectError(ZYR_COMPRESSION_ERR_BAD_DATA, "incorrect data format or corrupt data");
}

TEST_F(Decompression, FifthStreamIsRefusedUntilOneCloses) {
  const Bytes data = sample(100);
  Source sources[5] = {{&data}, {&data}, {&data}, {&data}, {&data}};
  zyrDecompressionHandle handles[4];
  for (int i = 0; i < 4; ++i) {
    handles[i] = zyrCompressionDecompInit(DECOMP_DETECT, sourceRead, &sources[i]);
    // Handles run from 1 to 4, which keeps 0 free to mean failure.
    ASSERT_GE(handles[i], 1);
    ASSERT_LE(handles[i], 4);
  }
  EXPECT_EQ(zyrCompressionDecompInit(DECOMP_DETECT, sourceRead, &sources[4]), 0);
  expectError(ZYR_ERR_TOO_MANY, "Out of zyrDecompressionHandle handles");
  EXPECT_EQ(zyrCompressionDecompFinal(handles[2]), 0);
  // With the other three still open, the record just closed is the single free one, so its number
  // has to come back.
  EXPECT_EQ(zyrCompressionDecompInit(DECOMP_DETECT, sourceRead, &sources[4]), handles[2]);
}

TEST_F(Decompression, OneShotBadParametersAreRefusedAndLeaveTheCallersBuffer) {
  const Bytes packed = zlibOf(sample(100));
  const uint32_t n = static_cast<uint32_t>(packed.size());
  uint8_t buffer[16];
  // A row sets which pointers are null and which values go in. `callerBuffer` decides whether the
  // output pointer starts out at a real buffer, which makes a length of 0 an error. With a null
  // output pointer, 0 is a normal input, as oneShot shows. The algorithms 5 and -1 lie just
  // outside the accepted numbers.
  struct Case {
    const char* detail;
    bool nullInput, nullOutput, nullLength, callerBuffer;
    uint32_t inputLength, length;
    int32_t algorithm;
  } cases[] = {
      {"Null ptr bufferIn or bufferOut", true, false, false, false, n, 0, 0},
      {"Null ptr bufferIn or bufferOut", false, true, false, false, n, 0, 0},
      {"Invalid compresion algorithm", false, false, false, false, n, 0, 5},
      {"Invalid compresion algorithm", false, false, false, false, n, 0, -1},
      {"valid lenOut required", false, false, true, false, n, 0, 0},
      {"valid lenOut required", false, false, false, true, n, 0, 0},
      {"zero input length supplied", false, false, false, true, 0, 16, 0},
  };
  for (const Case& c : cases) {
    void* output = c.callerBuffer ? buffer : nullptr;
    uint32_t length = c.length;
    EXPECT_EQ(zyrCompressionDecomp(c.nullInput ? nullptr : packed.data(), c.inputLength,
                                   c.nullOutput ? nullptr : &output,
                                   c.nullLength ? nullptr : &length, c.algorithm),
              1)
        << c.detail;
    expectError(ZYR_ERR_PARAM, c.detail);
    // The pointer must be what it was before the call: no allocation left behind and no caller's
    // buffer forgotten.
    EXPECT_EQ(output, c.callerBuffer ? static_cast<void*>(buffer) : nullptr);
  }
}

TEST_F(Decompression, StreamCallsWithBadHandlesOrArgumentsAreRefused) {
  const Bytes data = sample(100);
  Source source{&data};
  EXPECT_EQ(zyrCompressionDecompInit(5, sourceRead, &source), 0);
  EXPECT_EQ(zyrCompressionGetError(), uint32_t{ZYR_ERR_PARAM});
  EXPECT_EQ(zyrCompressionDecompInit(-1, sourceRead, &source), 0);
  EXPECT_EQ(zyrCompressionGetError(), uint32_t{ZYR_ERR_PARAM});
  EXPECT_EQ(zyrCompressionDecompInit(DECOMP_DETECT, nullptr, &source), 0);
  EXPECT_EQ(zyrCompressionGetError(), uint32_t{ZYR_ERR_PARAM});
  // The three refused calls must check their arguments before they ask for input.
  EXPECT_EQ(source.calls, 0);

  uint8_t buffer[8];
  uint32_t length = sizeof buffer;
  // Three kinds of bad handle: 0 is the failure value, 5 lies above the highest handle, and 3 is
  // in range but not open.
  for (zyrDecompressionHandle bad : {0, 5, 3}) {
    EXPECT_EQ(zyrCompressionDecompRead(bad, buffer, &length), 1);
    // The service prints the handle in hexadecimal with a prefix, except that zero stands as a
    // plain 0. Decimal digits serve for the comparison because the values are below ten.
    expectError(ZYR_ERR_PARAM, ("Invalid zyrDecompressionStruct descriptor " +
                                (bad ? "0x" + std::to_string(bad) : std::string("0"))).c_str());
    EXPECT_EQ(zyrCompressionDecompFinal(bad), 1);
  }
  const zyrDecompressionHandle h = zyrCompressionDecompInit(DECOMP_DETECT, sourceRead, &source);
  ASSERT_NE(h, 0);
  EXPECT_EQ(zyrCompressionDecompRead(h, nullptr, &length), 1);
  EXPECT_EQ(zyrCompressionGetError(), uint32_t{ZYR_ERR_PARAM});
  EXPECT_EQ(zyrCompressionDecompRead(h, buffer, nullptr), 1);
  EXPECT_EQ(zyrCompressionGetError(), uint32_t{ZYR_ERR_PARAM});
  length = 0;
  EXPECT_EQ(zyrCompressionDecompRead(h, buffer, &length), 1);
  expectError(ZYR_ERR_PARAM, "*lenOut is zero");
  // The refused reads consumed nothing.
  length = sizeof buffer;
  // Matching the first eight bytes of the data shows that the three refusals did not advance the
  // stream.
  ASSERT_EQ(zyrCompressionDecompRead(h, buffer, &length), 0);
  EXPECT_EQ(0, std::memcmp(buffer, data.data(), sizeof buffer));
}

// A read function that answers with more than it was asked for, or with a negative count, is
// held to the request and to the end of input.
TEST_F(Decompression, ReadFunctionAnswersOutsideTheRequestAreBounded) {
  // The first request is answered honestly so that opening succeeds with its look-ahead. Later
  // requests get `answer`, whatever was asked for. The buffer is filled within the request each
  // time, so just the returned count is false.
  struct Liar {
    int32_t answer;
    int calls;
  };
  auto read = [](zyrDecompressionRequest* request, void* user) -> int32_t {
    auto& l = *static_cast<Liar*>(user);
    std::memset(request->buffer, 'q', request->length);
    return l.calls++ == 0 ? static_cast<int32_t>(request->length) : l.answer;
  };
  // 1 << 30 is far more than the 64 bytes wanted. The service has to count it as the length it
  // requested, otherwise it would take memory behind its buffer for input.
  Liar big{1 << 30, 0};
  const zyrDecompressionHandle h = zyrCompressionDecompInit(DECOMP_UNCOMPRESSED, read, &big);
  ASSERT_NE(h, 0);
  uint8_t buffer[64];
  uint32_t length = sizeof buffer;
  ASSERT_EQ(zyrCompressionDecompRead(h, buffer, &length), 0);
  EXPECT_EQ(length, sizeof buffer);
  zyrCompressionDecompFinal(h);

  Liar negative{-5, 0};
  const zyrDecompressionHandle g = zyrCompressionDecompInit(DECOMP_UNCOMPRESSED, read, &negative);
  ASSERT_NE(g, 0);
  length = sizeof buffer;
  ASSERT_EQ(zyrCompressionDecompRead(g, buffer, &length), 0);
  EXPECT_EQ(length, 2u);  // the look-ahead only: the negative answer ended the input
  // The look-ahead has been handed out and the input counts as ended, so the next read fails
  // instead of returning 0 bytes.
  length = sizeof buffer;
  EXPECT_EQ(zyrCompressionDecompRead(g, buffer, &length), 1);
  EXPECT_EQ(zyrCompressionGetError(), uint32_t{ZYR_COMPRESSION_ERR_INSUFF});
}

// ---- Out of memory ---------------------------------------------------------------------------

TEST_F(Decompression, OutOfMemoryAtSetUpIsReportedAndLeavesNoStream) {
  const Bytes data = sample(3000);
  const Bytes z = zlibOf(data);
  Source source{&z};
  // The argument is the number of allocations that still succeed: 0 fails the very next one, 4
  // lets four through, and -1 ends the failures.
  codecHeapFailAfter(0);  // the 2048-byte input buffer
  EXPECT_EQ(zyrCompressionDecompInit(DECOMP_ZLIB, sourceRead, &source), 0);
  expectError(ZYR_ERR_MEM, "Out of memory during decompression");
  EXPECT_TRUE(g_outOfMemory);  // the loader's start-up and run loop see the shortage

  // Each block the LZMA set-up takes in turn fails once: each failure is reported as out of
  // memory, the one while the decoder takes its tables names the dictionary size.
  const Bytes lz = lzmaOf(data);
  bool namedDictionary = false;
  // Moves the failing allocation back by one per round until opening succeeds, so the test need
  // not know how many blocks the set-up takes. The limit of 20 ends the loop if opening never
  // succeeds.
  for (int countdown = 0;; ++countdown) {
    ASSERT_LT(countdown, 20);
    Source lzSource{&lz};
    codecHeapFailAfter(countdown);
    const zyrDecompressionHandle h = zyrCompressionDecompInit(DECOMP_LZMA, sourceRead, &lzSource);
    // Switched off right after the call, so that the checks and the closing of a stream that did
    // open run with a working heap.
    codecHeapFailAfter(-1);
    if (h) {
      zyrCompressionDecompFinal(h);
      break;
    }
    EXPECT_EQ(zyrCompressionGetError(), uint32_t{ZYR_ERR_MEM}) << "allocation " << countdown;
    namedDictionary |= std::string(zyrCompressionGetErrorString())
                           .find("Out of memory during lzma init, dictionary buf size = 65536 "
                                 "bytes") != std::string::npos;
  }
  EXPECT_TRUE(namedDictionary);

  // All four records are free again.
  Source sources[4] = {{&data}, {&data}, {&data}, {&data}};
  for (Source& s : sources) EXPECT_NE(zyrCompressionDecompInit(DECOMP_DETECT, sourceRead, &s), 0);
}

TEST_F(Decompression, OneShotOutputThatCannotGrowFailsAndFreesIt) {
  const Bytes data(200000, 'a');
  const Bytes packed = zlibOf(data);
  // Stream set-up takes the input buffer and zlib's state (two blocks); the output's first
  // growth succeeds and a later one fails.
  codecHeapFailAfter(4);
  Bytes out;
  // oneShot also checks here that the failed call gives back a null pointer and a length of 0,
  // although an output block had already been allocated when the later growth failed.
  EXPECT_EQ(oneShot(packed, DECOMP_ZLIB, &out), 1);
  expectError(ZYR_ERR_MEM, "Out of memory during decompression");
}

TEST_F(Decompression, StopClosesOpenStreams) {
  const Bytes data = sample(5000);
  // Both formats are used because zlib and the LZMA decoder keep separate state, and stopping has
  // to release either kind along with the stream's record.
  const Bytes z = zlibOf(data), lz = lzmaOf(data);
  Source a{&z}, b{&lz};
  ASSERT_NE(zyrCompressionDecompInit(DECOMP_DETECT, sourceRead, &a), 0);
  ASSERT_NE(zyrCompressionDecompInit(DECOMP_DETECT, sourceRead, &b), 0);
  compressionStop();  // the sanitizer build shows anything left behind
  compressionStart();
  Source sources[4] = {{&data}, {&data}, {&data}, {&data}};
  for (Source& s : sources) EXPECT_NE(zyrCompressionDecompInit(DECOMP_DETECT, sourceRead, &s), 0);
}

// ---- An application using the service ---------------------------------------------------------------

std::vector<std::string> g_reports;
// Copies the text into a string, so it stays valid after the hook returns. The hook has no user
// argument, which is why the list is a global.
void captureReport(const char* text) { g_reports.emplace_back(text); }

// The starting values are the ones the test rejects, so it fails if the read function is never
// reached.
struct ReadSight {
  bool lockHeld = true;
  bool onAppStack = false;
};
ReadSight g_sight;

// Called through the probe while the service is asking for input, so it sees the thread as the
// application's own read function would. The address of its own stack frame tells which stack is
// in use; the block's end address is already outside.
void lookFromTheReadFunction() {
  g_sight.lockHeld = loaderLockHeldByCurrentThread();
  const StackBlock app = appStackLastBlock();
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  g_sight.onAppStack = here >= app.base && here < app.base + app.size;
}

// The module frees the one-shot output with zyrFree: it came from its own heap, so nothing is
// reported and the heap is back where it was. Its read function runs as application code.
TEST(DecompressionInAnApplication, OutputFreesWithZyrFreeAndTheReadFunctionRunsAsApplicationCode) {
  g_reports.clear();
  g_sight = {};
  loaderSetReportHook(captureReport);
  testsupport::TempFolder data;
  data.write("zyr.qcf", "[ZYR]\n");
  data.copyIn(std::string(VARNOK_FIXTURE_DIR) + "/app_codec.z86", "codec.z86");
  // The test opens the module itself to reach its probe structure. The fields set here reach the
  // application because loading the same file again in one process yields the same library and the
  // same data.
  void* library = dlopen(data.file("codec.z86").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto* probe = static_cast<CodecProbe*>(dlsym(library, CODEC_PROBE_SYMBOL));
  ASSERT_NE(probe, nullptr);
  const Bytes plain = sample(20000);
  const Bytes packed = zlibOf(plain);
  *probe = {};
  // The module gets a bare pointer, so `packed` has to live until loaderMain has returned.
  probe->packed = packed.data();
  probe->packedLength = static_cast<uint32_t>(packed.size());
  probe->onRead = lookFromTheReadFunction;

  std::string folder = data.path();
  char program[] = "zyr_release";
  // The strings are writable arrays because argv holds non-const pointers, and the list ends with
  // a null entry as a program's own argv does.
  char* argv[] = {program, folder.data(), nullptr};
  EXPECT_EQ(loaderMain(2, argv), 0);

  EXPECT_EQ(probe->oneShotResult, 0);
  EXPECT_EQ(probe->oneShotLength, plain.size());
  EXPECT_EQ(probe->usedAfterFree, probe->usedBefore);
  // The message is evaluated just when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(g_reports.empty()) << g_reports.front();
  EXPECT_NE(probe->streamHandle, 0);
  EXPECT_EQ(probe->readResult, 0);
  EXPECT_EQ(probe->readLength, plain.size());
  EXPECT_GT(probe->readCalls, 0);
  EXPECT_FALSE(g_sight.lockHeld);
  EXPECT_TRUE(g_sight.onAppStack);
  // The probe lies inside the library, so its results have to be checked before this call.
  dlclose(library);
  loaderSetReportHook(nullptr);
}

}  // namespace
