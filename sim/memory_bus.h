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
  // an identity of its own: for the n-th attached (from 1) the serial number "SIM<n>" at
  // the USB port "1-<n>".
  SimulatedController& Attach(Scenario scenario = {}, int comNumber = 3);
  // Attaches a controller that is plugged in when controller `awayIndex` is away for its
  // `restart`-th restart (from 1), and stays: another unit appearing during a restart.
  SimulatedController& AttachWhileAway(int awayIndex, Scenario scenario, int comNumber,
                                       int restart = 1);
  // Another unit turning up for controller `index` during its `restart`-th restart (from 1).
  struct StandIn {
    enum class When {
      kWhileAway,        // plugged in while the controller is away
      kAfterFoundAgain,  // in the controller's place, once it has been listed again
    } when = When::kWhileAway;
    int forIndex = 0;
    int restart = 1;
    int comNumber = 4;  // kAfterFoundAgain: always the controller's own
    // kWhileAway: the controller is unplugged as this one is plugged in (a unit swapped for
    // it). kAfterFoundAgain always unplugs it.
    bool unplugsIt = false;
    std::optional<DeviceIdentity> identity;  // nullopt: one of its own
  };
  SimulatedController& AttachStandIn(const StandIn& standIn, Scenario scenario = {});
  void SetIdentity(int index, DeviceIdentity identity);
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
    DeviceIdentity identity;
    bool attached = true;
    std::optional<StandIn> plugIn;  // when this slot's unit turns up, if it is a stand-in
    bool due = false;               // kAfterFoundAgain: turns up at the next call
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
