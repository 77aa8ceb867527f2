// The key tables: each key code's configuration name, display name and the virtual key that
// produces it, and the X11 key symbols that produce each virtual key.
//
// Virtual keys keep the desktop numbering the key table was made for; the punctuation keys follow
// the British layout of that table (222 is "#", 223 "`", 192 "'"), and X11 symbols map onto them by
// the symbol they type, so a key's display name always names what is printed on it.
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <cstring>

#include "keyboard.h"

namespace {

struct KeyRow {
  int32_t code;
  const char* configName;   // null: not nameable in configuration
  const char* displayName;
  int32_t virtualKey;       // 0: none
};

// Codes with no row display "###".
constexpr KeyRow kKeys[] = {
    {1, "Esc", "Esc", 27},
    {2, "Tab", "Tab", 9},
    {3, "Backspace", "Bspc", 8},
    {4, "Enter", "CR", 13},
    {5, "Shift", "Shift", 160},
    {6, "Control", "Ctrl", 162},
    {8, "Space", "Spc", 32},
    {9, "Left", "Left", 37},
    {10, "Up", "Up", 38},
    {11, "Right", "Right", 39},
    {12, "Down", "Down", 40},
    {13, "0", "0", 48}, {14, "1", "1", 49}, {15, "2", "2", 50}, {16, "3", "3", 51}, {17, "4", "4", 52},
    {18, "5", "5", 53}, {19, "6", "6", 54}, {20, "7", "7", 55}, {21, "8", "8", 56}, {22, "9", "9", 57},
    {23, "A", "A", 65}, {24, "B", "B", 66}, {25, "C", "C", 67}, {26, "D", "D", 68}, {27, "E", "E", 69},
    {28, "F", "F", 70}, {29, "G", "G", 71}, {30, "H", "H", 72}, {31, "I", "I", 73}, {32, "J", "J", 74},
    {33, "K", "K", 75}, {34, "L", "L", 76}, {35, "M", "M", 77}, {36, "N", "N", 78}, {37, "O", "O", 79},
    {38, "P", "P", 80}, {39, "Q", "Q", 81}, {40, "R", "R", 82}, {41, "S", "S", 83}, {42, "T", "T", 84},
    {43, "U", "U", 85}, {44, "V", "V", 86}, {45, "W", "W", 87}, {46, "X", "X", 88}, {47, "Y", "Y", 89},
    {48, "Z", "Z", 90},
    {49, "F1", "F1", 112}, {50, "F2", "F2", 113}, {51, "F3", "F3", 114}, {52, "F4", "F4", 115},
    {53, "F5", "F5", 116}, {54, "F6", "F6", 117}, {55, "F7", "F7", 118}, {56, "F8", "F8", 119},
    {57, "F9", "F9", 120}, {58, "F10", "F10", 121},
    {59, "NumPad0", "NP0", 96}, {60, "NumPad1", "NP1", 97}, {61, "NumPad2", "NP2", 98},
    {62, "NumPad3", "NP3", 99}, {63, "NumPad4", "NP4", 100}, {64, "NumPad5", "NP5", 101},
    {65, "NumPad6", "NP6", 102}, {66, "NumPad7", "NP7", 103}, {67, "NumPad8", "NP8", 104},
    {68, "NumPad9", "NP9", 105},
    {69, "NumPadPlus", "NPPlus", 107},
    {70, "NumPadMinus", "NPMin", 109},
    {71, "NumPadEnter", "NUMPCR", VK_EXTENDED_ENTER},
    {72, "RSK", "RSK", 0},
    {73, "LSK", "LSK", 0},
    {74, "LS", "LS", 0},
    {75, "RS", "RS", 0},
    {76, "Hash", "#", 222},
    {77, "Star", "*", 106},
    {78, "Ok", "Ok", 0},
    {79, "CLR", "Clr", 0},
    // The volume keys have no desktop key in the table; the X11 volume symbols bring them in.
    {80, "VolUp", "VolUp", 175},
    {81, "VolDown", "VolDwn", 174},
    {82, "Camera", "Cam", 0},
    {83, "Mic", "Mic", 0},
    {84, "Fn", "Fn", 0},
    {85, "Sym", "Sym", 0},
    {86, "Accept", "Accept", 0},
    {87, "End", "End", 0},
    {88, "HomePage", "HomePage", 0},
    {89, "Button1", "BT1", 0}, {90, "Button2", "BT2", 0}, {91, "Button3", "BT3", 0},
    {92, "Button4", "BT4", 0}, {93, "Button5", "BT5", 0}, {94, "Button6", "BT6", 0},
    {95, "Button7", "BT7", 0}, {96, "Button8", "BT8", 0},
    {97, "F11", "F11", 122},
    {98, "F12", "F12", 123},
    {99, "Alt", "Alt", 164},
    {100, nullptr, "RCtrl", 163},
    {101, nullptr, "RAlt", 165},
    {102, nullptr, "RShift", 161},
    {103, nullptr, "`", 223},
    {104, "Comma", ",", 188},
    {105, "Period", ".", 190},
    {106, nullptr, "/", 191},
    {107, nullptr, "\\", 220},
    {108, nullptr, ";", 186},
    {109, nullptr, "'", 192},
    {110, nullptr, "[", 219},
    {111, nullptr, "]", 221},
    {112, nullptr, "=", 187},
    {113, "Minus", "-", 189},
    {114, nullptr, "CapsLock", 20},
    {115, nullptr, "NumPad .", 110},
    {116, nullptr, "NumPad /", 111},
    {117, nullptr, "NumLock", 144},
    {118, nullptr, "Insert", 45},
    {119, "Home", "Home", 36},
    {120, nullptr, "PageUp", 33},
    {121, nullptr, "PageDown", 34},
    {122, nullptr, "End", 35},
    {123, nullptr, "Del", 46},
    {124, nullptr, "Pause", 19},
    {125, "At", "@", 0},
    {126, "Back", "Back", 0},
    {127, "Menu", "Menu", 0},
    {128, "Search", "Search", 0},
    {131, nullptr, "PrintScreen", 44},
    {132, nullptr, "ScrollLock", 145},
};

const KeyRow* rowOf(int32_t code) {
  for (const KeyRow& row : kKeys)
    if (row.code == code) return &row;
  return nullptr;
}

struct SymRow {
  unsigned long keysym;
  int32_t virtualKey;
};

// X11 key symbols by the virtual key they stand for. The number pad's keys give the digits
// whether or not Num Lock is on, as a game expects of them.
constexpr SymRow kSyms[] = {
    {XK_Escape, 27}, {XK_Tab, 9}, {XK_ISO_Left_Tab, 9}, {XK_BackSpace, 8}, {XK_Return, 13},
    {XK_KP_Enter, VK_EXTENDED_ENTER},
    {XK_Shift_L, 160}, {XK_Shift_R, 161}, {XK_Control_L, 162}, {XK_Control_R, 163},
    {XK_Alt_L, 164}, {XK_Alt_R, 165}, {XK_Meta_L, 164}, {XK_Meta_R, 165}, {XK_ISO_Level3_Shift, 165},
    {XK_space, 32},
    {XK_Left, 37}, {XK_Up, 38}, {XK_Right, 39}, {XK_Down, 40},
    {XK_KP_0, 96}, {XK_KP_1, 97}, {XK_KP_2, 98}, {XK_KP_3, 99}, {XK_KP_4, 100},
    {XK_KP_5, 101}, {XK_KP_6, 102}, {XK_KP_7, 103}, {XK_KP_8, 104}, {XK_KP_9, 105},
    {XK_KP_Insert, 96}, {XK_KP_End, 97}, {XK_KP_Down, 98}, {XK_KP_Next, 99}, {XK_KP_Left, 100},
    {XK_KP_Begin, 101}, {XK_KP_Right, 102}, {XK_KP_Home, 103}, {XK_KP_Up, 104}, {XK_KP_Prior, 105},
    {XK_KP_Add, 107}, {XK_KP_Subtract, 109}, {XK_KP_Multiply, 106}, {XK_KP_Divide, 111},
    {XK_KP_Decimal, 110}, {XK_KP_Delete, 110}, {XK_KP_Separator, 110},
    {XK_F1, 112}, {XK_F2, 113}, {XK_F3, 114}, {XK_F4, 115}, {XK_F5, 116}, {XK_F6, 117},
    {XK_F7, 118}, {XK_F8, 119}, {XK_F9, 120}, {XK_F10, 121}, {XK_F11, 122}, {XK_F12, 123},
    {XK_numbersign, 222}, {XK_grave, 223}, {XK_comma, 188}, {XK_period, 190}, {XK_slash, 191},
    {XK_backslash, 220}, {XK_semicolon, 186}, {XK_apostrophe, 192}, {XK_bracketleft, 219},
    {XK_bracketright, 221}, {XK_equal, 187}, {XK_minus, 189},
    {XK_Caps_Lock, 20}, {XK_Num_Lock, 144}, {XK_Scroll_Lock, 145}, {XK_Pause, 19}, {XK_Print, 44},
    {XK_Insert, 45}, {XK_Home, 36}, {XK_Prior, 33}, {XK_Next, 34}, {XK_End, 35}, {XK_Delete, 46},
    {XF86XK_AudioRaiseVolume, 175}, {XF86XK_AudioLowerVolume, 174},
};

}  // namespace

int32_t keyCodeOfName(const char* name) {
  if (!name || !*name) return 0;
  for (const KeyRow& row : kKeys)
    if (row.configName && std::strcmp(row.configName, name) == 0) return row.code;
  // The older spellings: lower-case letters and two-digit numbers.
  if (name[0] >= 'a' && name[0] <= 'z' && name[1] == 0) return 23 + (name[0] - 'a');
  struct Padded {
    const char* prefix;
    int first;
    int last;
    int32_t code;
  };
  static constexpr Padded kPadded[] = {{"F0", 1, 9, 49}, {"NumPad0", 0, 9, 59}, {"Button0", 1, 8, 89}};
  for (const Padded& p : kPadded) {
    const size_t n = std::strlen(p.prefix);
    if (std::strncmp(name, p.prefix, n) == 0 && name[n] >= '0' + p.first && name[n] <= '0' + p.last &&
        name[n + 1] == 0)
      return p.code + (name[n] - '0' - p.first);
  }
  return 0;
}

const char* keyDisplayName(int32_t code) {
  const KeyRow* row = rowOf(code);
  return row ? row->displayName : "###";
}

int keyCodesOfVirtualKey(int32_t virtualKey, int32_t* codes, int max) {
  if (virtualKey == 0) return 0;
  int found = 0;
  for (const KeyRow& row : kKeys)
    if (row.virtualKey == virtualKey && found < max) codes[found++] = row.code;
  return found;
}

int32_t keyVirtualKeyOfKeysym(unsigned long keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return 65 + static_cast<int32_t>(keysym - XK_a);
  if (keysym >= XK_A && keysym <= XK_Z) return 65 + static_cast<int32_t>(keysym - XK_A);
  if (keysym >= XK_0 && keysym <= XK_9) return 48 + static_cast<int32_t>(keysym - XK_0);
  for (const SymRow& row : kSyms)
    if (row.keysym == keysym) return row.virtualKey;
  return 0;
}

namespace {
constexpr uint16_t kReplacementCharacter = 0xFFFD;
constexpr unsigned long kFirstFunctionKeysym = 0xFE00;  // keysyms from here on name keys, not characters
}  // namespace

uint16_t keyCharOfKeysym(unsigned long keysym) {
  // Latin-1 symbols are their own characters; 0x01xxxxxx symbols carry a Unicode code point.
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
    return static_cast<uint16_t>(keysym);
  // A typed character one UTF-16 unit cannot carry, or one of the older character sets' symbols,
  // comes as the replacement character: a field that takes only some characters then says why it
  // refused one, where no character at all would have passed unseen.
  if ((keysym & 0xFF000000UL) == 0x01000000UL) {
    const unsigned long point = keysym & 0x00FFFFFFUL;
    if (point <= 0xFFFF && point != 0xFFFF && (point < 0xD800 || point > 0xDFFF))
      return static_cast<uint16_t>(point);
    return point <= 0x10FFFF ? kReplacementCharacter : 0xFFFF;
  }
  if (keysym > 0xFF && keysym < kFirstFunctionKeysym) return kReplacementCharacter;
  switch (keysym) {
    case XK_BackSpace: return 8;
    case XK_Tab: case XK_ISO_Left_Tab: return 9;
    case XK_Return: case XK_KP_Enter: return 13;
    case XK_Escape: return 27;
    case XK_KP_Space: return ' ';
    case XK_KP_Multiply: return '*';
    case XK_KP_Add: return '+';
    case XK_KP_Subtract: return '-';
    case XK_KP_Decimal: return '.';
    case XK_KP_Divide: return '/';
    case XK_KP_Equal: return '=';
    default: break;
  }
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<uint16_t>('0' + (keysym - XK_KP_0));
  return 0xFFFF;
}
