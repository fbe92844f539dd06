#pragma once
// The key groups of keyboards, as the keyboard key names use them.
#include <cstdint>

enum KeyboardKeyGroup : uint8_t {
  KBD_GROUP_LETTER = 1,
  KBD_GROUP_NUMBER = 2,
  KBD_GROUP_SYMBOL = 3,
  KBD_GROUP_ACTION = 4,
  KBD_GROUP_MEDIA = 5,
  KBD_GROUP_FUNCTION = 6,
  KBD_GROUP_MODIFIER = 7,
  KBD_GROUP_LOCK = 8,
  KBD_GROUP_KPNUMBER = 9,
  KBD_GROUP_KPSYMBOL = 10,
  KBD_GROUP_KPACTION = 11,
  KBD_GROUP_BRAILLE = 12,
  KBD_GROUP_ROUTING = 13,
};

// Entries in the keyboard key-name array (the null end not counted).
constexpr unsigned keyboardKeyNameCount = 366;
