#pragma once
// A simulated Bluetooth platform for tests, benchmarks and the driver bench.
//
// While a SimulatedBluetooth object lives, it is the installed Bluetooth
// platform and the device cache starts empty. Devices are added by address
// with a name (what BlueZ would report) and the one RFCOMM channel that
// discovery finds; a connect to any other channel is refused
// (ECONNREFUSED), and one to an address never added finds no device
// (EHOSTDOWN). Connects can be scripted to fail, as a busy device (EBUSY,
// which the layer retries for 2 s) or with any other error.
//
// A connection's bytes go over a socketpair, so the program's waits run the
// real wait loop on a real descriptor. The other end of the pair is the
// device's: the test writes what the device sends and reads what the
// program wrote, from the test's thread or from a peer thread (the
// descriptor itself may be used from any thread; the other members are for
// the test's thread only). Hanging up (closing the device's end) is end of
// file to the program, which reads it as EIO.
//
// Only one object may live at a time.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "io/generic/bluetooth_platform.h"

class SimulatedBluetooth {
 public:
  SimulatedBluetooth();
  ~SimulatedBluetooth();
  SimulatedBluetooth(const SimulatedBluetooth &) = delete;
  SimulatedBluetooth &operator=(const SimulatedBluetooth &) = delete;

  // Addresses are written as in identifiers ("00:A0:96:12:34:56").
  // An empty name is no name; channel 0 leaves discovery empty-handed.
  void addDevice(const std::string &address, const std::string &name, uint8_t channel);
  // The next `times` connects to the device fail with the error (EBUSY for
  // a busy device, ECONNREFUSED, EHOSTDOWN, ...), before any later ones.
  void scriptConnect(const std::string &address, int error, unsigned times = 1);

  // The device's end of its open connection, or -1 before the first
  // connect; it stays open after the program closes, until the next connect
  // or the end of the simulation.
  int peer(const std::string &address) const;
  // Writes bytes as the device; false when there is no connection.
  bool send(const std::string &address, const std::vector<uint8_t> &bytes) const;
  // What the program wrote, up to size bytes, waiting up to timeout ms for each piece.
  std::vector<uint8_t> receive(const std::string &address, size_t size, int timeout = 1000) const;
  // The device hangs up.
  void hangUp(const std::string &address);
  // Whether the program's end of the connection is open.
  bool connected(const std::string &address) const;

  // What the program asked of the device.
  unsigned connectAttempts(const std::string &address) const;
  std::vector<uint8_t> channelsTried(const std::string &address) const;
  unsigned discoveries(const std::string &address) const;
  unsigned nameLookups(const std::string &address) const;
  // The time-out the last connect was given, in ms.
  int connectTimeout(const std::string &address) const;

  struct Device {
    std::string name;
    uint8_t channel = 0;
    std::vector<int> script;
    int peer = -1;
    int program = -1;
    unsigned connectAttempts = 0;
    std::vector<uint8_t> channelsTried;
    int connectTimeout = 0;
    unsigned discoveries = 0;
    unsigned nameLookups = 0;
  };

 private:
  Device &device(const std::string &address);
  const Device *findDevice(const std::string &address) const;

  BluetoothPlatformScope scope_;
  std::map<uint64_t, Device> devices_;
};
