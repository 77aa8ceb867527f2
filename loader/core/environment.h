// The small environment services of the loader: its own program path, the temporary drive's
// folder, the SDK folder, the product's version text and the product-name substitution in texts
// shown to the user (with the brand name from the SDK's branding file).
// Environment read: ZYR_DIR (the SDK folder when none is found above the program), TMPDIR (through
// the system's temporary folder).
#pragma once
#include <cstddef>

// The product and its version and build numbers.
constexpr const char* PRODUCT_NAME = "Quillmere";
constexpr int PRODUCT_VERSION_MAJOR = 4;
constexpr int PRODUCT_VERSION_MINOR = 36;
constexpr int PRODUCT_VERSION_PATCH = 0;
constexpr int PRODUCT_BUILD = 1;

// The full path of the loader's own program file; 0 on success, 1 when it cannot be found.
int loaderFolderPath(char* out, size_t size);

// Sets up the folder behind "tmp://": a fresh private folder (mode 0700, made with mkdtemp) under
// the system's temporary folder, once per process; when that cannot be written, the folder
// "__temp__" of the data folder. 0 on success, 1 when neither works (the drive stays unmounted).
int tempDriveSetup();
// The native folder of "tmp://", or the empty text before the set-up or after a failed one.
const char* tempDrivePath();
// Removes the private folder with everything in it (not the "__temp__" fallback).
void tempDriveRemove();
// Lets a test put the system's temporary folder elsewhere (null: the real one).
void tempDriveSetSystemFolder(const char* folder);

// The SDK folder: the nearest folder above the program that holds "zyr/h/QuillmereVersion.h",
// joined with "zyr"; else the environment variable ZYR_DIR. 0 on success, 1 when none.
int sdkFolderFind(char* out, size_t size);

// "Quillmere v4.36.0 [1]".
const char* productVersionText();

// Appends text to out (bounded by outSize, always terminated) with every occurrence of the
// product name, in any case, replaced by the brand name. Returns out.
char* productNameSubstitute(const char* text, char* out, size_t outSize);
char* productNameSubstituteWith(const char* text, const char* brand, char* out, size_t outSize);

// The brand name: "brd/sdkident.ast" of the SDK folder when it exists (stored scrambled), else the
// product name. Loaded once; brandNameReload reads it again.
const char* brandName();
void brandNameReload();
// The scrambling of the branding file; applying it twice gives the original bytes.
void brandScramble(char* bytes, size_t length);
