// Pixel types, packing and unpacking, the generic converter and rectangle conversion. The
// specialised copies live in blit.cpp.
#include "devices/pixel_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Bit positions of one layout in red-first order; blue-first swaps the red and blue positions.
struct Layout {
  // A shift is the position of the field's lowest bit: shift 11 with 5 bits covers bits 11 to 15.
  uint8_t redShift, redBits;
  uint8_t greenShift, greenBits;
  uint8_t blueShift, blueBits;
  uint32_t filler;  // bits set on every packed pixel
};

// Indexed by the low four bits of a pixel type. typeLayout lets only 1 to 7 through, so row 0 just
// keeps the numbering in step.
constexpr Layout LAYOUTS[8] = {
    {0, 0, 0, 0, 0, 0, 0},               // 0: unknown
    {8, 4, 4, 4, 0, 4, 0},               // 1: 4:4:4
    {11, 5, 5, 6, 0, 5, 0},              // 2: 5:6:5
    {10, 5, 5, 5, 0, 5, 0x8000},         // 3: 5:5:5, top bit set
    {12, 6, 6, 6, 0, 6, 0xFF000000u},    // 4: 6:6:6 in 32 bits
    {16, 8, 8, 8, 0, 8, 0xFF000000u},    // 5: 8:8:8
    {11, 5, 6, 5, 1, 5, 0},              // 6: 5:5:5:1, bit 0 stays clear
    {24, 8, 16, 8, 8, 8, 0xFFu},         // 7: 8:8:8:8, the extra byte lowest
};

constexpr int32_t ORDER_RGB = 0x400;
constexpr int32_t ORDER_BGR = 0x800;

// The layout of a type with its order applied; false when packing does not know the type.
bool typeLayout(int32_t pixelType, Layout* out) {
  const int32_t layout = pixelType & 0xF;
  if (layout < 1 || layout > 7) return false;
  if (pixelType & ORDER_RGB) {
    *out = LAYOUTS[layout];
    return true;
  }
  if (pixelType & ORDER_BGR) {
    *out = LAYOUTS[layout];
    std::swap(out->redShift, out->blueShift);
    // Red and blue have equal widths in each row of the table, so the shifts alone change the
    // result; a row with unequal widths would need this swap as well.
    std::swap(out->redBits, out->blueBits);
    return true;
  }
  return false;
}

// Keeps the channel's top bits: 200 in 5 bits at shift 11 becomes 25, then 51200. The mask wraps
// instead of limiting, so 256 counts as 0.
uint32_t field(int32_t channel, uint8_t bits, uint8_t shift) {
  return (uint32_t(channel & 0xFF) >> (8 - bits)) << shift;
}

// Undoes field except for the bits it cut: 25 in a 5-bit field comes back as 200, and so would an
// original 203.
uint8_t channel(uint32_t value, uint8_t bits, uint8_t shift) {
  return uint8_t(((value >> shift) & ((1u << bits) - 1)) << (8 - bits));
}

// The converters depend on this check: they divide by the destination's size and subtract 1 from
// unsigned source lengths, which would wrap at 0.
bool usable(const zyrSurfaceDesc& block) {
  return block.width > 0 && block.height > 0 && block.pixels != nullptr;
}

// With bytes 0 no memory is read and the value is 0, so a source type without a valid size
// converts as black.
uint32_t readPixel(const uint8_t* p, int32_t bytes) {
  uint32_t value = 0;
  for (int32_t k = 0; k < bytes; ++k) value |= uint32_t(p[k]) << (8 * k);
  return value;
}

void writePixel(uint8_t* p, uint32_t value, int32_t bytes) {
  // A 3-byte type loses the value's top byte here, and with it the filler that the 8:8:8 layout
  // sets in bits 24 to 31.
  for (int32_t k = 0; k < bytes; ++k) p[k] = uint8_t(value >> (8 * k));
}

// Row and column are widened before they are multiplied, so a large block's offset does not
// overflow 32 bits on a 64-bit build. There is no bounds check; callers pass positions inside the
// block.
uint8_t* pixelAt(const zyrSurfaceDesc& block, int64_t x, int64_t y) {
  return static_cast<uint8_t*>(block.pixels) + ptrdiff_t(y) * block.pitch +
         ptrdiff_t(x) * pixelBytes(block.pixelType);
}

// Same type, same size, no rotation: the bytes move unchanged (filler bits included).
void copyRows(const zyrSurfaceDesc& source, const zyrSurfaceDesc& destination) {
  const size_t rowBytes = size_t(source.width) * size_t(pixelBytes(source.pixelType));
  if (rowBytes == 0) return;
  const auto* from = static_cast<const uint8_t*>(source.pixels);
  auto* to = static_cast<uint8_t*>(destination.pixels);
  // Without padding in either block the rows form one run of bytes. Otherwise they move one by
  // one, which leaves the destination's padding untouched.
  if (size_t(source.pitch) == rowBytes && size_t(destination.pitch) == rowBytes) {
    memmove(to, from, rowBytes * size_t(source.height));
    return;
  }
  for (int32_t row = 0; row < source.height; ++row)
    memmove(to + ptrdiff_t(row) * destination.pitch, from + ptrdiff_t(row) * source.pitch, rowBytes);
}

}  // namespace

int32_t pixelBytes(int32_t pixelType) {
  // For 0x422 the shift gives 0x42, whose low three bits are 2: two bytes per pixel.
  const int32_t size = (pixelType >> 4) & 7;
  return size >= 1 && size <= 4 ? size : 0;
}

uint32_t pixelPack(int32_t pixelType, int32_t red, int32_t green, int32_t blue) {
  Layout l;
  if (!typeLayout(pixelType, &l)) return 0;
  // The fields do not overlap, so they can be joined with OR: red 255, green 128, blue 0 in RGB565
  // give 0xF800 and 0x0400, together 0xFC00.
  return field(red, l.redBits, l.redShift) | field(green, l.greenBits, l.greenShift) |
         field(blue, l.blueBits, l.blueShift) | l.filler;
}

bool pixelUnpack(int32_t pixelType, uint32_t value, uint8_t* red, uint8_t* green, uint8_t* blue) {
  Layout l;
  if (!typeLayout(pixelType, &l)) return false;
  *red = channel(value, l.redBits, l.redShift);
  *green = channel(value, l.greenBits, l.greenShift);
  *blue = channel(value, l.blueBits, l.blueShift);
  return true;
}

void pixelRotateRect(int32_t rotation, int32_t sourceWidth, int32_t sourceHeight, int32_t* x,
                     int32_t* y, int32_t* width, int32_t* height) {
  // The results overwrite the inputs, so each formula works from these copies.
  const int32_t x0 = *x, y0 = *y, w0 = *width, h0 = *height;
  switch (rotation & 3) {
    // The rectangle's bottom row becomes its left column, hence the height in the subtraction. In
    // a 100 x 50 source, (10, 5) sized 20 x 10 becomes (35, 10) sized 10 x 20.
    case 1:
      *x = sourceHeight - y0 - h0;
      *y = x0;
      *width = h0;
      *height = w0;
      break;
    case 2:
      *x = sourceWidth - x0 - w0;
      *y = sourceHeight - y0 - h0;
      break;
    case 3:
      *x = y0;
      *y = sourceWidth - x0 - w0;
      *width = h0;
      *height = w0;
      break;
    default:
      break;
  }
}

void pixelConvertGeneric(const zyrSurfaceDesc& source, const zyrSurfaceDesc& destination,
                         int32_t rotation) {
  if (!usable(source) || !usable(destination)) return;
  const int32_t sourceBytes = pixelBytes(source.pixelType);
  const int32_t destinationBytes = pixelBytes(destination.pixelType);
  if (destinationBytes == 0) return;

  // The source walk: where a destination row starts, the step to the next pixel along it and the
  // step to the next destination row, all in source bytes.
  const ptrdiff_t right = sourceBytes, down = source.pitch;
  const int32_t lastX = source.width - 1, lastY = source.height - 1;
  const uint8_t* start;
  ptrdiff_t alongStep, lineStep;
  // The destination's top left pixel comes from a different source corner for each rotation. Under
  // 1 it is the bottom left one; going right in the destination then climbs a source column, and
  // going down moves one source pixel to the right.
  switch (rotation & 3) {
    case 1:
      start = pixelAt(source, 0, lastY), alongStep = -down, lineStep = right;
      break;
    case 2:
      start = pixelAt(source, lastX, lastY), alongStep = -right, lineStep = -down;
      break;
    case 3:
      start = pixelAt(source, lastX, 0), alongStep = down, lineStep = -right;
      break;
    default:
      start = pixelAt(source, 0, 0), alongStep = right, lineStep = down;
      break;
  }
  // After an odd number of quarter turns a destination row runs along a source column, so the two
  // source lengths change places.
  const bool turned = rotation & 1;
  const uint64_t along = uint64_t(turned ? source.height : source.width);
  const uint64_t lines = uint64_t(turned ? source.width : source.height);
  // 16.16 steps, rounded up so the last source pixel is reached.
  const uint64_t alongFraction = ((along << 16) + uint64_t(destination.width) - 1) / uint64_t(destination.width);
  const uint64_t lineFraction = ((lines << 16) + uint64_t(destination.height) - 1) / uint64_t(destination.height);

  uint64_t lineAccumulator = 0;
  for (int32_t i = 0; i < destination.height; ++i, lineAccumulator += lineFraction) {
    // Rounding the step up overshoots on a large enlargement: stay on the last source line.
    const uint64_t line = std::min(lineAccumulator >> 16, lines - 1);
    // lineStep and alongStep may be negative; the signed cast keeps the product signed.
    const uint8_t* sourceLine = start + ptrdiff_t(line) * lineStep;
    uint8_t* out = pixelAt(destination, 0, i);
    uint64_t accumulator = 0;
    for (int32_t j = 0; j < destination.width; ++j, accumulator += alongFraction) {
      const uint64_t step = std::min(accumulator >> 16, along - 1);
      const uint32_t value = readPixel(sourceLine + ptrdiff_t(step) * alongStep, sourceBytes);
      // pixelUnpack writes nothing for a type it does not know, so these zeros make such pixels
      // black.
      uint8_t red = 0, green = 0, blue = 0;
      pixelUnpack(source.pixelType, value, &red, &green, &blue);
      writePixel(out, pixelPack(destination.pixelType, red, green, blue), destinationBytes);
      out += destinationBytes;
    }
  }
}

int32_t pixelConvert(const zyrSurfaceDesc& source, const zyrSurfaceDesc& destination,
                     int32_t rotation) {
  if (!usable(source) || !usable(destination)) return 0;
  // The fast copies go first. They decline same-type copies of equal size, which copyRows takes
  // below; whatever is left goes to the generic converter.
  if (pixelConvertAccelerated(source, destination, rotation)) return 0;
  if (source.pixelType == destination.pixelType && (rotation & 3) == 0 &&
      source.width == destination.width && source.height == destination.height) {
    copyRows(source, destination);
    return 0;
  }
  pixelConvertGeneric(source, destination, rotation);
  return 0;
}

int32_t pixelConvertRect(const zyrSurfaceDesc& source, const zyrSurfaceDesc& destination,
                         int32_t rotation, int32_t x, int32_t y, int32_t width, int32_t height) {
  // Tested before any cutting, so -1 means the whole blocks and the other three values are
  // ignored, while x = -2 is an ordinary rectangle that gets cut at 0.
  if (x == -1) return pixelConvert(source, destination, rotation);
  if (!usable(source) || !usable(destination)) return 0;
  // Cut the rectangle to the source: callers pass rectangles that applications gave them.
  int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  // The sum is made in 64 bits, so a huge width cannot wrap. With x = -5 and width 20 on a source
  // 100 wide, left is 0 and right is 15.
  int64_t right = std::min<int64_t>(int64_t(x) + width, source.width);
  int64_t bottom = std::min<int64_t>(int64_t(y) + height, source.height);
  if (right <= left || bottom <= top) return 0;
  int32_t rx = int32_t(left), ry = int32_t(top);
  int32_t rw = int32_t(right - left), rh = int32_t(bottom - top);

  // A window onto the source's own memory: pitch and type stay, only size and start change. The
  // start must be taken before pixelRotateRect replaces rx and ry.
  zyrSurfaceDesc part = source;
  part.width = rw;
  part.height = rh;
  part.pixels = pixelAt(source, rx, ry);

  // Takes the size of the whole source, not of the part, because the rectangle's place is measured
  // from the whole block's edges.
  pixelRotateRect(rotation, source.width, source.height, &rx, &ry, &rw, &rh);
  const bool turned = rotation & 1;
  const int64_t sourceAcross = turned ? source.height : source.width;
  const int64_t sourceDown = turned ? source.width : source.height;
  int64_t dx = rx, dy = ry, dw = rw, dh = rh;
  // Scales from the rotated source's width to the destination's: from 320 to 640, x 10 and width
  // 20 become 20 and 40. Division rounds down, so 1 pixel of 100 going into 50 gets width 0 and
  // pixelConvert then draws nothing.
  if (destination.width != sourceAcross) {
    dx = dx * destination.width / sourceAcross;
    dw = dw * destination.width / sourceAcross;
  }
  if (destination.height != sourceDown) {
    dy = dy * destination.height / sourceDown;
    dh = dh * destination.height / sourceDown;
  }

  zyrSurfaceDesc target = destination;
  target.width = int32_t(dw);
  target.height = int32_t(dh);
  target.pixels = pixelAt(destination, dx, dy);
  // Only the rectangle's place has been rotated so far; the pixels are turned and scaled here,
  // with steps worked out from the two cut sizes.
  return pixelConvert(part, target, rotation);
}
