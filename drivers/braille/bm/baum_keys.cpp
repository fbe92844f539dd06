// The key names of the Baum displays and the model key tables built from
// them, one per device type plus vk (display and routing keys only).
#include "drivers/braille/bm/baum_keys.h"

#include "drivers/braille/driver_module.h"

namespace baum {
namespace {

// Closes each key list. The lists carry no length, so the null name is the only mark of where one
// stops.
constexpr KeyNameEntry END = {.name = nullptr, .group = 0, .number = 0};

// Puts a key into the one navigation group that all these keys share, so a number must mean the
// same key in every list. The number is narrowed to eight bits and must not exceed 255; the
// highest used here is 75.
constexpr KeyNameEntry navigation(const char *name, unsigned number) {
  return {.name = name, .group = GROUP_NAVIGATION, .number = static_cast<uint8_t>(number)};
}

// Display keys are numbered by their own digit, from 1; no list here names a navigation key 0.
const KeyNameEntry displayKeys6[] = {
    navigation("Display6", 6),
    navigation("Display5", 5),
    navigation("Display4", 4),
    navigation("Display3", 3),
    navigation("Display2", 2),
    navigation("Display1", 1),
    END,
};

// Repeats keys 1 to 6 of displayKeys6 and adds 7, so a model takes one of the two lists, not both.
const KeyNameEntry displayKeys7[] = {
    navigation("Display7", 7), navigation("Display6", 6), navigation("Display5", 5), navigation("Display4", 4),
    navigation("Display3", 3), navigation("Display2", 2), navigation("Display1", 1), END,
};

// Numbers go on after the seventh display key: Command1 is 8, and CommandN is N + 7.
const KeyNameEntry commandKeys[] = {
    navigation("Command7", 14), navigation("Command6", 13), navigation("Command5", 12), navigation("Command4", 11),
    navigation("Command3", 10), navigation("Command2", 9),  navigation("Command1", 8),  END,
};

// FrontN is N + 14, so the ten keys fill 15 to 24.
const KeyNameEntry frontKeys[] = {
    navigation("Front1", 15),
    navigation("Front2", 16),
    navigation("Front3", 17),
    navigation("Front4", 18),
    navigation("Front5", 19),
    navigation("Front6", 20),
    navigation("Front7", 21),
    navigation("Front8", 22),
    navigation("Front9", 23),
    navigation("Front10", 24),
    END,
};

// BackN is N + 24, directly behind the front keys: 25 to 34.
const KeyNameEntry backKeys[] = {
    navigation("Back1", 25),
    navigation("Back2", 26),
    navigation("Back3", 27),
    navigation("Back4", 28),
    navigation("Back5", 29),
    navigation("Back6", 30),
    navigation("Back7", 31),
    navigation("Back8", 32),
    navigation("Back9", 33),
    navigation("Back10", 34),
    END,
};

// DotN is N + 42, up to 50. Number 38, between B11 and F1, has no name in any list.
const KeyNameEntry brailleKeys[] = {
    navigation("B9", 35),   navigation("B10", 36),  navigation("B11", 37),  navigation("F1", 39),
    navigation("F2", 40),   navigation("F3", 41),   navigation("F4", 42),   navigation("Dot1", 43),
    navigation("Dot2", 44), navigation("Dot3", 45), navigation("Dot4", 46), navigation("Dot5", 47),
    navigation("Dot6", 48), navigation("Dot7", 49), navigation("Dot8", 50), END,
};

const KeyNameEntry joystickKeys[] = {
    navigation("Up", 51),    navigation("Left", 52),  navigation("Down", 53),
    navigation("Right", 54), navigation("Press", 55), END,
};

// Listed wheel by wheel but numbered by motion: up is 56 to 59, down 60 to 63, press 64 to 67. The
// third wheel therefore has 58, 62 and 66. Each motion is an unbroken run, the form
// updateNavigationKeys takes.
const KeyNameEntry wheelKeys[] = {
    navigation("FirstWheelUp", 56),
    navigation("FirstWheelDown", 60),
    navigation("FirstWheelPress", 64),
    navigation("SecondWheelUp", 57),
    navigation("SecondWheelDown", 61),
    navigation("SecondWheelPress", 65),
    navigation("ThirdWheelUp", 58),
    navigation("ThirdWheelDown", 62),
    navigation("ThirdWheelPress", 66),
    navigation("FourthWheelUp", 59),
    navigation("FourthWheelDown", 63),
    navigation("FourthWheelPress", 67),
    END,
};

// Two runs of four: the buttons have 68 to 71, the keys 72 to 75.
const KeyNameEntry statusKeys[] = {
    navigation("StatusButton1", 68), navigation("StatusButton2", 69), navigation("StatusButton3", 70),
    navigation("StatusButton4", 71), navigation("StatusKey1", 72),    navigation("StatusKey2", 73),
    navigation("StatusKey3", 74),    navigation("StatusKey4", 75),    END,
};

// One entry stands for the whole group, since the number of routing keys follows the display's
// cell count and is not fixed per model.
const KeyNameEntry routingKeys[] = {
    {.name = "RoutingKey", .group = GROUP_ROUTING, .number = KEY_NUMBER_ANY},
    END,
};

const KeyNameEntry horizontalSensors[] = {
    {.name = "HorizontalSensor", .group = GROUP_HORIZONTAL_SENSOR, .number = KEY_NUMBER_ANY},
    END,
};

// Each side, plain and scaled, has a group of its own, so equal sensor numbers in two groups
// remain different keys.
const KeyNameEntry verticalSensors[] = {
    {.name = "LeftSensor", .group = GROUP_LEFT_SENSOR, .number = KEY_NUMBER_ANY},
    {.name = "RightSensor", .group = GROUP_RIGHT_SENSOR, .number = KEY_NUMBER_ANY},
    {.name = "ScaledLeftSensor", .group = GROUP_SCALED_LEFT_SENSOR, .number = KEY_NUMBER_ANY},
    {.name = "ScaledRightSensor", .group = GROUP_SCALED_RIGHT_SENSOR, .number = KEY_NUMBER_ANY},
    END,
};

// Most models: display keys, a braille keyboard, a joystick, routing keys.
const KeyNameEntry *const keyboardModelKeys[] = {displayKeys6, brailleKeys, joystickKeys, routingKeys, nullptr};
// Each model's list of lists ends with a null pointer, while the lists inside it end with END;
// both marks are needed.
const KeyNameEntry *const displayAndRoutingKeys[] = {displayKeys6, routingKeys, nullptr};
// No routing keys here: the horizontal sensors are a separate group, so bindings on RoutingKey do
// not reach them.
const KeyNameEntry *const inkaKeys[] = {displayKeys6, horizontalSensors, verticalSensors, nullptr};
const KeyNameEntry *const dm80pKeys[] = {displayKeys7, routingKeys, nullptr};
// Has the command keys from 8 up but only six display keys, so number 7 stays unnamed on this
// model.
const KeyNameEntry *const vario80Keys[] = {displayKeys6, commandKeys, frontKeys, backKeys, routingKeys, nullptr};
const KeyNameEntry *const modularKeys[] = {displayKeys6, wheelKeys, statusKeys, routingKeys, nullptr};

// Seven models share keyboardModelKeys and differ only in the name of their bindings; a key added
// to that list or its parts appears in all seven.
const ModelKeyTable defaultModel = {.bindingsName = "default", .keyNames = keyboardModelKeys};
const ModelKeyTable connectModel = {.bindingsName = "connect", .keyNames = keyboardModelKeys};
const ModelKeyTable connyModel = {.bindingsName = "conny", .keyNames = keyboardModelKeys};
const ModelKeyTable prontoModel = {.bindingsName = "pronto", .keyNames = keyboardModelKeys};
const ModelKeyTable pocketVarioModel = {.bindingsName = "pv", .keyNames = keyboardModelKeys};
const ModelKeyTable refreshabrailleModel = {.bindingsName = "rb", .keyNames = keyboardModelKeys};
const ModelKeyTable varioUltraModel = {.bindingsName = "ultra", .keyNames = keyboardModelKeys};
// Shares its key lists with v40 and vk, so a change to displayAndRoutingKeys reaches all three.
const ModelKeyTable superVarioModel = {.bindingsName = "sv", .keyNames = displayAndRoutingKeys};
const ModelKeyTable inkaModel = {.bindingsName = "inka", .keyNames = inkaKeys};
const ModelKeyTable dm80pModel = {.bindingsName = "dm80p", .keyNames = dm80pKeys};
const ModelKeyTable vario40Model = {.bindingsName = "v40", .keyNames = displayAndRoutingKeys};
const ModelKeyTable vario80Model = {.bindingsName = "v80", .keyNames = vario80Keys};
const ModelKeyTable modularModel = {.bindingsName = "pro", .keyNames = modularKeys};
// Belongs to no device type and is missing from deviceModels; varioKeysModel hands it out instead.
const ModelKeyTable varioKeysModelTable = {.bindingsName = "vk", .keyNames = displayAndRoutingKeys};

// Indexed by device type.
const ModelKeyTable *const deviceModels[DEVICE_TYPE_COUNT] = {
    &defaultModel,    &connyModel,   &pocketVarioModel, &prontoModel, &refreshabrailleModel,
    &superVarioModel, &connectModel, &varioUltraModel,  &inkaModel,   &dm80pModel,
    &vario40Model,    &vario80Model, &modularModel,
};

}  // namespace

// A type outside the table gets the default model. The entries of deviceModels must stand in the
// order of the DeviceType values, and each type needs one: a slot left out at the end would be
// null and be returned as such.
const ModelKeyTable *modelKeyTableFor(DeviceType type) {
  return type < DEVICE_TYPE_COUNT ? deviceModels[type] : &defaultModel;
}

const ModelKeyTable *varioKeysModel() { return &varioKeysModelTable; }

}  // namespace baum

// Lists each model table once, vk included, up to the null pointer. The order differs from
// deviceModels (connect is second here, seventh there), so a device type cannot index it. A new
// model has to be added here as well as there.
BRAILLE_DRIVER_EXPORT const ModelKeyTable *const BRAILLE_DRIVER_SYMBOL(ktb)[] = {
    &baum::defaultModel,    &baum::connectModel,        &baum::connyModel,
    &baum::prontoModel,     &baum::pocketVarioModel,    &baum::refreshabrailleModel,
    &baum::varioUltraModel, &baum::superVarioModel,     &baum::inkaModel,
    &baum::dm80pModel,      &baum::vario40Model,        &baum::vario80Model,
    &baum::modularModel,    &baum::varioKeysModelTable, nullptr,
};
