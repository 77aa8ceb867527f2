// The image-picker extension "zyrImagePicker": asks the user for one or more picture or video
// files and keeps them as "raw://" paths in a list of results that the application reads and
// clears.
//
// The picker: with a display, an X11 file list of the UI thread (folders first, then the files that
// match the filter's first patterns; Up and Down move, Space marks a file when several may be
// picked, Return opens a folder or confirms, Escape or the close box cancels; a click selects, a
// double click opens or confirms; "OK" and "Cancel" buttons). It starts in [ZYR] "ImagePickerFolder"
// or else the home folder. Without a display, or with "SysDialogsHeadless", the headless form takes
// the files a test gives or that [ZYR] "ImagePickerFiles" names (native paths separated by '|'),
// and cancels when there are none.
//
// Results hold a kind (1 JPEG, 2 PNG, 3 BMP, 4 GIF, 5 video, 7 unknown, by the path's extension),
// a copy of the path text, the block's size (the text's length plus the native path's length plus
// 1, zero-filled after the text) and the flag 1 (a file path).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t IMAGE_PICKER_ERR_CANCELLED = 1001;
constexpr int IMAGE_PICKER_PATH_MAX = 128;
enum : int32_t {
  IMAGE_KIND_JPEG = 1, IMAGE_KIND_PNG = 2, IMAGE_KIND_BMP = 3, IMAGE_KIND_GIF = 4, IMAGE_KIND_VIDEO = 5,
  IMAGE_KIND_UNKNOWN = 7,
};

struct ImagePickerResult {
  int32_t kind;
  void* data;    // the path text, terminated
  int32_t size;  // bytes of the data block
  int32_t flags;  // 1: a file path
};

void imagePickerRegister();

// The kind of a path by its extension.
int32_t imagePickerKindOf(const char* path);
// A filter's (description, patterns) pairs; empty for an unknown filter.
std::vector<std::pair<std::string, std::string>> imagePickerFilter(int32_t filter);
// Whether a file name matches patterns such as "*.jpg;*.jpeg" (without regard to case).
bool imagePickerMatches(const std::string& name, const std::string& patterns);

// The functions in table order.
const char* imagePickerGetErrorString();
uint32_t imagePickerGetError();
// single: 1 allows one file only; other values allow several (negative ones are refused).
int32_t imagePickerPick(int32_t filter, int32_t single);
int32_t imagePickerPickOther(int32_t filter, int32_t single);
int32_t imagePickerCount();
ImagePickerResult* imagePickerResult(int32_t index);
int32_t imagePickerClear();
int32_t imagePickerSaveToGallery(const void* data, int32_t size);

// For tests: the headless form's next answers (native paths; empty cancels), and going back to the
// setting.
void imagePickerSetHeadlessAnswer(const std::vector<std::string>& paths);
void imagePickerClearHeadlessAnswer();
