// Pixel formats and pixel-block conversion: packing and unpacking colours, and copying one
// pixel block into another of any format, size and quarter-turn rotation. The surface presents
// through it; video frames, pictures and camera frames are drawn with it.
//
// A pixel type is a 32-bit code: layout in bits 0-3 (1 4:4:4, 2 5:6:5, 3 5:5:5, 4 6:6:6,
// 5 8:8:8, 6 5:5:5:1, 7 8:8:8:8 with the extra byte lowest), bytes per pixel in bits 4-6 (1 to 4),
// 0x400 red in the most significant field, 0x800 blue there. Pixels are stored little-endian.
//
// One generic converter handles every pair of types with nearest-neighbour scaling in 16.16 fixed
// point; specialised copies handle the frequent pairs much faster and give exactly the same pixels.
//
// Reads no settings. Holds no state, so any thread may convert blocks that no other thread writes.
#pragma once

#include <cstdint>

#include "zyr/zyr_types.h"

// Types in use.
constexpr int32_t PIXEL_RGB444 = 0x421;     // 2 bytes
constexpr int32_t PIXEL_RGB565 = 0x422;     // the surface's own
constexpr int32_t PIXEL_RGB555 = 0x423;     // top bit set
constexpr int32_t PIXEL_BGR565 = 0x822;
constexpr int32_t PIXEL_BGR555 = 0x823;
constexpr int32_t PIXEL_RGB888_3 = 0x435;   // 3 bytes
constexpr int32_t PIXEL_BGR888_3 = 0x835;
constexpr int32_t PIXEL_RGB666 = 0x444;     // 4 bytes, top byte 0xFF
constexpr int32_t PIXEL_RGB888_4 = 0x445;   // 4 bytes, top byte 0xFF
constexpr int32_t PIXEL_BGR888_4 = 0x845;

// Bytes per pixel of a type: 1 to 4, or 0 for a size code outside that range.
int32_t pixelBytes(int32_t pixelType);

// Packs a colour (each channel taken as its low 8 bits) into a pixel value of the type: channels
// are cut to their field widths and the type's filler bits are set. A layout outside 1 to 7, or a
// type with neither order bit, packs to 0. With both order bits the red-first order holds.
uint32_t pixelPack(int32_t pixelType, int32_t red, int32_t green, int32_t blue);

// Unpacks a pixel value into 8-bit channels, each field shifted to the top with zero low bits
// (white RGB565 gives 248, 252, 248). Returns false and writes nothing for a layout or order that
// packing does not know.
bool pixelUnpack(int32_t pixelType, uint32_t value, uint8_t* red, uint8_t* green, uint8_t* blue);

// Rotation in quarter turns: source pixel (x, y) of a W x H block goes to (H-1-y, x) under 1,
// (W-1-x, H-1-y) under 2 and (y, W-1-x) under 3. Only the low two bits of a rotation count.
//
// Converts the whole source into the whole destination, scaling to the destination's size (its
// width matches the source height under rotations 1 and 3). Returns 0. Empty blocks, null pixel
// pointers and negative sizes convert nothing.
int32_t pixelConvert(const zyrSurfaceDesc& source, const zyrSurfaceDesc& destination,
                     int32_t rotation);

// Converts the source rectangle (x, y, width, height) into the rectangle of the destination it
// lands on after rotation and scaling. x = -1 converts the whole blocks; a zero width or height
// converts nothing; a rectangle reaching outside the source is cut to it. Returns 0.
int32_t pixelConvertRect(const zyrSurfaceDesc& source, const zyrSurfaceDesc& destination,
                         int32_t rotation, int32_t x, int32_t y, int32_t width, int32_t height);

// Turns a rectangle of a W x H source into the matching rectangle of the rotated block, in place.
void pixelRotateRect(int32_t rotation, int32_t sourceWidth, int32_t sourceHeight, int32_t* x,
                     int32_t* y, int32_t* width, int32_t* height);

// The two halves of pixelConvert, for tests and benchmarks. The accelerated copies return false
// when they do not handle the pair, rotation or sizes (same-type copies of equal size included);
// the generic converter handles everything.
bool pixelConvertAccelerated(const zyrSurfaceDesc& source, const zyrSurfaceDesc& destination,
                             int32_t rotation);
void pixelConvertGeneric(const zyrSurfaceDesc& source, const zyrSurfaceDesc& destination,
                         int32_t rotation);
