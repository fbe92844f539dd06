#pragma once
// The Linux PC speaker: the kernel's speaker input device, else the
// console's KIOCSOUND.
#include <string>

// The event node ("/dev/input/eventN") of the first device in the text of
// /proc/bus/input/devices that sounds tones (EV_SND with SND_TONE); empty
// when there is none.
std::string findSpeakerEventNode(const std::string &devices);

// One SND_TONE event of the frequency (0 silences) on an event node.
bool writeSpeakerToneEvent(int fileDescriptor, unsigned long frequency);
