#pragma once
// The keys of the Baum displays: their groups and numbers, and the key-name
// arrays and model key tables that key tables are written against.
#include <cstdint>

#include "tables/key/key_table.h"

namespace baum {

enum KeyGroup : uint8_t {
  GROUP_NAVIGATION = 0,
  GROUP_ROUTING = 1,
  GROUP_HORIZONTAL_SENSOR = 2,
  GROUP_LEFT_SENSOR = 3,
  GROUP_RIGHT_SENSOR = 4,
  GROUP_SCALED_LEFT_SENSOR = 5,
  GROUP_SCALED_RIGHT_SENSOR = 6,
};

// Navigation key numbers (group 0).
enum NavigationKey : uint8_t {
  KEY_DISPLAY1 = 1,  // Display1 to Display7: 1 to 7
  KEY_COMMAND1 = 8,  // Command1 to Command7: 8 to 14
  KEY_FRONT1 = 15,   // Front1 to Front10: 15 to 24
  KEY_BACK1 = 25,    // Back1 to Back10: 25 to 34
  KEY_B9 = 35,       // B9, B10, B11, (38 unnamed), F1-F4, Dot1-Dot8: 35 to 50
  KEY_F1 = 39,
  KEY_DOT1 = 43,
  KEY_UP = 51,  // Up, Left, Down, Right, Press: 51 to 55
  KEY_LEFT = 52,
  KEY_DOWN = 53,
  KEY_RIGHT = 54,
  KEY_PRESS = 55,
  KEY_WHEEL_UP = 56,        // first to fourth wheel: 56 to 59
  KEY_WHEEL_DOWN = 60,      // 60 to 63
  KEY_WHEEL_PRESS = 64,     // 64 to 67
  KEY_STATUS_BUTTON1 = 68,  // StatusButton1-4: 68 to 71
  KEY_STATUS_KEY1 = 72,     // StatusKey1-4: 72 to 75
  NAVIGATION_KEY_COUNT = 76,
};

// The vertical sensors: 27 on each side.
constexpr unsigned VERTICAL_SENSOR_COUNT = 27;

// Device types: what the escape protocol's cell writers and the key table
// depend on.
enum DeviceType : uint8_t {
  DEVICE_DEFAULT = 0,
  DEVICE_CONNY = 1,
  DEVICE_POCKET_VARIO = 2,
  DEVICE_PRONTO = 3,
  DEVICE_REFRESHABRAILLE = 4,
  DEVICE_SUPER_VARIO = 5,
  DEVICE_VARIO_CONNECT = 6,
  DEVICE_VARIO_ULTRA = 7,
  DEVICE_INKA = 8,
  DEVICE_DM80P = 9,
  DEVICE_VARIO40 = 10,
  DEVICE_VARIO80 = 11,
  DEVICE_MODULAR = 12,
  DEVICE_TYPE_COUNT = 13,
};

// The model key table of each device type, and the vario-keys one.
const ModelKeyTable *modelKeyTableFor(DeviceType type);
const ModelKeyTable *varioKeysModel();

}  // namespace baum
