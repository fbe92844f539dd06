#pragma once
// The script language of braille-bench: one step per line, bytes and
// command codes in hex ("XX*N" repeats a byte), "#" starts a comment.
//
//   driver CODE                  load the driver
//   device serial|null           a pty peer, or the null resource
//   device usb VVVV:PPPP         a serial chip model on the simulated USB bus
//   device bluetooth [N] [NAME]  a device whose discovery finds channel N (1)
//   parameter NAME=VALUE         a driver parameter for the next open
//   acknowledgement MS LIMIT     the display's acknowledgement settings (500 3)
//   reply BYTES to BYTES [skip N] [after MS]
//                                the peer sends the first bytes MS after each
//                                time the driver's output holds the second,
//                                but the first N times
//   open [fails]                 openDisplay, which must succeed (or fail)
//   reopen                       close, a fresh line, open
//   hangup                       the peer's end closes or unplugs
//   send BYTES                   to the driver, until they wait at its side
//   expect BYTES                 the next bytes received, within 1 s
//   quiet MS                     nothing received for MS
//   wait MS                      run the wait loop for MS
//   geometry W H SW SH           the text and status geometry
//   bindings NAME|none           the bindings the driver chose
//   baud N                       the line's baud (pty or chip model)
//   text UTF-8                   the text of the next showCells
//   cursor N                     the cursor of the display object
//   cells BYTES / status BYTES   showCells / showStatusCells, zero-padded
//   commands [CODES]             nextCommand until NO_COMMAND or RESTARTBRL,
//                                then the queue run empty: returned and
//                                queued codes in order
//   keys [G.N+|G.N-...]          the raw key events since the last keys
//   packet BYTES / receive [BYTES]
//                                sendPacket / receivePacket (that packet or none)
//   reset 0|1                    resetDisplay's result
//   firmness N / sensitivity N / autorepeat 0|1 MS MS
//                                the display's optional settings
//   failed yes|no / offline yes|no
//   logged TEXT                  a line logged since the last match holds it
//   speed N                      N showCells, all cells changed, nextCommand
//                                between; prints "cells per second: X"
#include <string>
#include <vector>

#include "tests/drivers/braille/bench/bench_peer.h"

struct BenchKey {
  unsigned group;
  unsigned number;
  bool press;
  bool operator==(const BenchKey &) const = default;
};

struct BenchStep {
  int line = 0;
  std::string word;
  std::string text;            // a name, a word, a parameter, a log text
  Bytes bytes;                 // what is sent, expected, shown or replied
  Bytes trigger;               // reply: the bytes answered
  std::vector<long> numbers;   // numeric operands in order
  std::vector<int> codes;      // commands
  std::vector<BenchKey> keys;  // keys
  bool flag = false;           // open fails; receive with a packet; yes
};

struct BenchScript {
  std::string path;
  std::vector<BenchStep> steps;
};

// False with a message ("PATH:LINE: ...") on the first bad line.
bool readBenchScript(const std::string &path, BenchScript &script, std::string &error);

std::string formatBytes(const Bytes &bytes);
std::string formatCodes(const std::vector<int> &codes);
std::string formatKeys(const std::vector<BenchKey> &keys);
