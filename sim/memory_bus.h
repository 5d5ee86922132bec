#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_list.h"
#include "platform/serial_port.h"
#include "sim/simulated_controller.h"
#include "sim/virtual_clock.h"

namespace quensel::sim {

// Joins the tool's device list and serial-port interfaces to simulated controllers under
// one virtual clock, deterministically: a read that finds nothing advances the clock by
// its 1 ms wait, a failed write by 1 ms, taking the device list or trying to open a port
// costs 1 ms (so that loops that retry "without a pause" still move time), and a sleep is
// instant. Thread-safe, so a procedure's worker and a test's thread can share it.
class MemoryBus : public DeviceList, public SerialPortOpener {
 public:
  explicit MemoryBus(VirtualClock& clock) : clock_(clock) {}
  ~MemoryBus() override;

  // Attaches a controller whose friendly name carries this COM number. Each controller has
  // an identity of its own, "SIM<n>" for the n-th attached (from 1).
  SimulatedController& Attach(Scenario scenario = {}, int comNumber = 3);
  // Attaches a controller that is plugged in when controller `awayIndex` is away for its
  // `restart`-th restart (from 1), and stays: another unit appearing during a restart.
  SimulatedController& AttachWhileAway(int awayIndex, Scenario scenario, int comNumber,
                                       int restart = 1);
  void Detach(int index);  // unplugged: gone from the list, its open port dead
  // Other devices in the list (no controller behind them), listed before the controllers.
  void AddForeignDevice(PresentDevice device);
  // A program outside the tool holding the port: Open fails while held.
  void SetHeldElsewhere(int comNumber, bool held);
  void SetListUnavailable(bool unavailable);

  std::optional<std::vector<PresentDevice>> PresentDevices() override;
  OpenedPort Open(int portNumber) override;

  bool AnyPortOpen() const;  // a port of the tool is open right now
  int OpenCount() const;     // successful opens so far
  SimulatedController& controller(int index = 0);
  int ControllerCount() const;
  VirtualClock& clock() { return clock_; }

 private:
  class Port;
  struct Slot;
  SimulatedController& AddSlot(Scenario scenario, int comNumber, bool attached);
  void PlugInStandIns(std::uint64_t nowMs);  // locked
  struct Slot {
    std::unique_ptr<SimulatedController> controller;
    int comNumber;
    std::string identity;
    bool attached = true;
    std::optional<std::size_t> plugInWhenAway;  // the slot whose absence plugs this one in
    int plugInAtRestart = 1;                    // ... during its restart of this number
    bool held = false;
    bool open = false;
  };

  VirtualClock& clock_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<PresentDevice> foreign_;
  bool listUnavailable_ = false;
  int openCount_ = 0;
};

}  // namespace quensel::sim
