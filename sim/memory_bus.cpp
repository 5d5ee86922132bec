#include "sim/memory_bus.h"

#include <string>

#include "sim/listed_controller.h"

namespace quensel::sim {

// Holds references to the bus and its slot; slots live behind unique_ptr, so a slot's address
// stays fixed as slots_ grows, but the port must not outlive the bus.
class MemoryBus::Port : public SerialPort {
 public:
  Port(MemoryBus& bus, Slot& slot, int generation)
      : bus_(bus), slot_(slot), generation_(generation) {}
  // Clearing the open flag here is what lets Open succeed again on this COM number.
  ~Port() override {
    std::lock_guard lock(bus_.mutex_);
    slot_.open = false;
  }

  // Every byte reaches the controller with the same timestamp; a successful write costs no clock
  // time.
  long Write(const std::uint8_t* data, std::size_t size) override {
    std::lock_guard lock(bus_.mutex_);
    const std::uint64_t now = bus_.clock_.NowMs();
    if (!Alive(now)) {
      bus_.clock_.Advance(1);  // the failed call took its time
      return -1;
    }
    for (std::size_t i = 0; i < size; ++i) slot_.controller->Receive(data[i], now);
    return static_cast<long>(size);
  }

  DeviceIdentity Identity() override {
    std::lock_guard lock(bus_.mutex_);
    return slot_.identity;
  }

  // Tries once, then waits 1 ms and tries again, so a byte the controller has ready within that
  // millisecond is still returned. A dead port also costs the 1 ms before giving nullopt.
  std::optional<std::uint8_t> ReadByte() override {
    std::lock_guard lock(bus_.mutex_);
    if (Alive(bus_.clock_.NowMs())) {
      if (auto b = slot_.controller->Transmit(bus_.clock_.NowMs())) return b;
    }
    bus_.clock_.Advance(1);  // waited about 1 ms for a byte
    if (Alive(bus_.clock_.NowMs())) return slot_.controller->Transmit(bus_.clock_.NowMs());
    return std::nullopt;
  }

 private:
  // True only while plugged in, present now and still on the generation seen at open; a port
  // opened at generation 2 stays dead once the controller reports 3, even when it is present
  // again.
  bool Alive(std::uint64_t now) {
    return slot_.attached && slot_.controller->Present(now) &&
           slot_.controller->ConnectionGeneration(now) == generation_;
  }

  MemoryBus& bus_;
  Slot& slot_;
  int generation_;
};

MemoryBus::~MemoryBus() = default;

SimulatedController& MemoryBus::AddSlot(Scenario scenario, int comNumber, bool attached) {
  auto slot = std::make_unique<Slot>();
  slot->controller = std::make_unique<SimulatedController>(std::move(scenario));
  slot->comNumber = comNumber;
  const std::string n = std::to_string(slots_.size() + 1);
  slot->identity = {"USB serial SIM" + n, "USB port 1-" + n};
  slot->attached = attached;
  slots_.push_back(std::move(slot));
  return *slots_.back()->controller;
}

SimulatedController& MemoryBus::Attach(Scenario scenario, int comNumber) {
  std::lock_guard lock(mutex_);
  return AddSlot(std::move(scenario), comNumber, true);
}

SimulatedController& MemoryBus::AttachWhileAway(int awayIndex, Scenario scenario, int comNumber,
                                                int restart) {
  StandIn standIn;
  standIn.forIndex = awayIndex;
  standIn.restart = restart;
  standIn.comNumber = comNumber;
  return AttachStandIn(standIn, std::move(scenario));
}

SimulatedController& MemoryBus::AttachStandIn(const StandIn& standIn, Scenario scenario) {
  std::lock_guard lock(mutex_);
  const int comNumber = standIn.when == StandIn::When::kAfterFoundAgain
                            ? slots_.at(static_cast<std::size_t>(standIn.forIndex))->comNumber
                            : standIn.comNumber;
  SimulatedController& controller = AddSlot(std::move(scenario), comNumber, false);
  if (standIn.identity) slots_.back()->identity = *standIn.identity;
  slots_.back()->plugIn = standIn;
  return controller;
}

void MemoryBus::SetIdentity(int index, DeviceIdentity identity) {
  std::lock_guard lock(mutex_);
  slots_.at(static_cast<std::size_t>(index))->identity = std::move(identity);
}

void MemoryBus::PlugInStandIns(std::uint64_t nowMs) {
  for (auto& slot : slots_) {
    if (!slot->plugIn || slot->attached) continue;
    const StandIn& standIn = *slot->plugIn;
    Slot& other = *slots_.at(static_cast<std::size_t>(standIn.forIndex));
    const bool away =
        !other.controller->Present(nowMs) && other.controller->restarts() >= standIn.restart;
    const bool turnsUp = standIn.when == StandIn::When::kWhileAway ? away : slot->due;
    if (!turnsUp) continue;
    if (standIn.unplugsIt || standIn.when == StandIn::When::kAfterFoundAgain) {
      other.attached = false;
    }
    slot->attached = true;
    slot->plugIn.reset();
  }
}

void MemoryBus::Detach(int index) {
  std::lock_guard lock(mutex_);
  slots_.at(static_cast<std::size_t>(index))->attached = false;
}

void MemoryBus::AddForeignDevice(PresentDevice device) {
  std::lock_guard lock(mutex_);
  foreign_.push_back(std::move(device));
}

void MemoryBus::SetHeldElsewhere(int comNumber, bool held) {
  std::lock_guard lock(mutex_);
  for (auto& slot : slots_) {
    if (slot->comNumber == comNumber) slot->held = held;
  }
}

void MemoryBus::SetListUnavailable(bool unavailable) {
  std::lock_guard lock(mutex_);
  listUnavailable_ = unavailable;
}

// The clock moves before the unavailable check, so even a refused list costs 1 ms.
std::optional<std::vector<PresentDevice>> MemoryBus::PresentDevices() {
  std::lock_guard lock(mutex_);
  clock_.Advance(1);
  if (listUnavailable_) return std::nullopt;
  std::vector<PresentDevice> list = foreign_;
  const std::uint64_t now = clock_.NowMs();
  PlugInStandIns(now);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = *slots_[i];
    if (!slot.attached || !slot.controller->Present(now)) continue;
    list.push_back(ListedController(slot.comNumber, slot.identity));
    // Listed again after its restart: a stand-in waiting for that takes its place next.
    for (auto& other : slots_) {
      if (other->plugIn && other->plugIn->when == StandIn::When::kAfterFoundAgain &&
          static_cast<std::size_t>(other->plugIn->forIndex) == i &&
          slot.controller->restarts() >= other->plugIn->restart) {
        // Only marked here; PlugInStandIns acts on it at the next PresentDevices or Open, so this
        // list still shows the original controller.
        other->due = true;
      }
    }
  }
  return list;
}

OpenedPort MemoryBus::Open(int portNumber) {
  std::lock_guard lock(mutex_);
  clock_.Advance(1);
  const std::uint64_t now = clock_.NowMs();
  PlugInStandIns(now);
  for (auto& slot : slots_) {
    if (slot->comNumber != portNumber || !slot->attached) continue;
    if (slot->held || slot->open) return SystemFailure{FailureKind::kHeldByAnotherProgram, 0};
    if (!slot->controller->Present(now)) break;
    slot->open = true;
    ++openCount_;
    slot->controller->PortOpened(now);
    return std::unique_ptr<SerialPort>(
        std::make_unique<Port>(*this, *slot, slot->controller->ConnectionGeneration(now)));
  }
  return SystemFailure{FailureKind::kAbsent, 0};
}

bool MemoryBus::AnyPortOpen() const {
  std::lock_guard lock(mutex_);
  for (const auto& slot : slots_) {
    if (slot->open) return true;
  }
  return false;
}

int MemoryBus::ControllerCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(slots_.size());
}

int MemoryBus::OpenCount() const {
  std::lock_guard lock(mutex_);
  return openCount_;
}

// The reference outlives the lock; calls on the controller itself are not guarded by the bus
// mutex.
SimulatedController& MemoryBus::controller(int index) {
  std::lock_guard lock(mutex_);
  return *slots_.at(static_cast<std::size_t>(index))->controller;
}

}  // namespace quensel::sim
