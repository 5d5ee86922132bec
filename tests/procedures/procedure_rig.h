#pragma once

// What the procedure tests share: the simulated controller on the in-memory bus under a
// virtual clock, the data file kept in memory in the bytes the profile functions write,
// a scripted operator, fault injection on the port, and a dialog view whose user-interface
// thread is the test's own thread.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/data_file.h"
#include "data/register_map.h"
#include "link/controller_link.h"
#include "procedures/messages.h"
#include "procedures/operator.h"
#include "procedures/procedure_frame.h"
#include "procedures/procedures.h"
#include "procedures/session.h"
#include "sim/memory_bus.h"
#include "sim/memory_file_store.h"
#include "sim/set_wall_clock.h"
#include "tests/recording_log.h"
#include "tests/register_scenario.h"

namespace quensel::testing {

inline constexpr const char* kSiteDir = "/site";
inline constexpr const char* kIniPath = "/site/zlk.ini";
inline constexpr const char* kHistoryDir = "/site/zlk-history";

// Records every box and answers as told; with nothing told, the first button (OK, Yes).
class ScriptedOperator : public OperatorMessages {
 public:
  Answer Show(const Message& message) override {
    shown.push_back(message);
    if (onShow) onShow(message);
    if (!answers.empty()) {
      const Answer a = answers.front();
      answers.pop_front();
      return a;
    }
    return message.buttons == Buttons::kYesNo ? Answer::kYes : Answer::kOk;
  }

  std::vector<Message> shown;
  std::deque<Answer> answers;
  std::function<void(const Message&)> onShow;
};

inline Message Box(std::string_view text, Buttons buttons, Icon icon,
                   Confirms confirms = Confirms::kNothing) {
  return Message{std::string(text), buttons, icon, confirms};
}
inline Message Ok(std::string_view text, Icon icon = Icon::kWarning) {
  return Box(text, Buttons::kOk, icon);
}
// The two boxes that let something follow them: the Yes that lets the backed-up data be
// written into the new unit, and the OK after which the actuator moves home.
inline Message ReplacedQuestion() {
  return Box(text::kReplacedQuestion, Buttons::kYesNo, Icon::kNone, Confirms::kControllerWrite);
}
inline Message HomeWarning() {
  return Box(text::kHomeWarning, Buttons::kOk, Icon::kWarning, Confirms::kMovement);
}

// The process dying in the middle of a run: thrown out of the port, caught by the test.
struct ProcessKilled {};

// Sits between the link and the bus: an exception reply to the n-th write request, or the
// process killed as the n-th request goes out. Requests are counted over every port the
// link opens.
class FaultyPorts : public SerialPortOpener {
 public:
  explicit FaultyPorts(sim::MemoryBus& bus) : bus_(bus) {}

  std::optional<int> exceptionAtWrite;  // 0-based among write requests
  std::optional<int> killAtRequest;     // 0-based among all requests
  int requests = 0;
  int writes = 0;

  OpenedPort Open(int portNumber) override {
    OpenedPort inner = bus_.Open(portNumber);
    if (!inner) return inner;
    return std::unique_ptr<SerialPort>(std::make_unique<Port>(*this, std::move(inner).Value()));
  }

 private:
  class Port : public SerialPort {
   public:
    Port(FaultyPorts& owner, std::unique_ptr<SerialPort> inner)
        : owner_(owner), inner_(std::move(inner)) {}
    long Write(const std::uint8_t* data, std::size_t size) override {
      const std::string text(reinterpret_cast<const char*>(data), size);
      if (text.empty() || text[0] != ':') return inner_->Write(data, size);
      const int request = owner_.requests++;
      if (owner_.killAtRequest && request == *owner_.killAtRequest) throw ProcessKilled{};
      const bool isWrite = text.size() > 5 && text.compare(3, 2, "10") == 0;
      if (!isWrite) return inner_->Write(data, size);
      const int write = owner_.writes++;
      if (!owner_.exceptionAtWrite || write != *owner_.exceptionAtWrite) {
        return inner_->Write(data, size);
      }
      // The controller refuses this one request: an exception reply for its register.
      auto& scenario = owner_.bus_.controller().scenario();
      scenario.exceptionAtRegister =
          static_cast<std::uint16_t>(std::stoul(text.substr(5, 4), nullptr, 16));
      const long written = inner_->Write(data, size);
      scenario.exceptionAtRegister.reset();
      return written;
    }
    std::optional<std::uint8_t> ReadByte() override { return inner_->ReadByte(); }
    DeviceIdentity Identity() override { return inner_->Identity(); }

   private:
    FaultyPorts& owner_;
    std::unique_ptr<SerialPort> inner_;
  };

  sim::MemoryBus& bus_;
};

// One tool process against one simulated controller.
struct Rig {
  Rig() = default;
  explicit Rig(std::uint64_t startMs) : clock(startMs) {}

  sim::SimulatedController& Attach(sim::Scenario scenario = {}) {
    controller = &bus.Attach(std::move(scenario));
    return *controller;
  }
  // Opens the link as a start handler does, for routines called directly.
  void OpenLink() {
    ASSERT_TRUE(link.Discover());
    ASSERT_TRUE(link.Open(link.portNumber()));
  }

  sim::VirtualClock clock;
  sim::MemoryBus bus{clock};
  FaultyPorts ports{bus};
  RecordingLog log;  // what the link, the procedures and the data file told the diagnostic log
  sim::MemoryFileStore files{kSiteDir};  // the site's folder, where zlk.ini is kept
  sim::SetWallClock wallClock;
  Layers layers{clock, bus, ports, files, log, CodePage::Utf8(), wallClock};
  Session session{layers};
  ControllerLink& link = session.link();
  DataFileAt& file = session.dataFile();  // kIniPath, as the session names it
  ScriptedOperator op;
  sim::SimulatedController* controller = nullptr;
};

// A procedure dialog whose user-interface thread is the test's thread: the worker's
// requests queue up and run when the test pumps them.
class TestView : public ProcedureView {
 public:
  explicit TestView(ScriptedOperator& op) : op_(op), uiThread_(std::this_thread::get_id()) {}

  Answer Show(const Message& message) override {
    CheckUiThread();
    return op_.Show(message);
  }
  void EnableStart(bool enabled) override { CheckUiThread(), startEnabled = enabled; }
  void EnableOk(bool enabled) override { CheckUiThread(), okEnabled = enabled; }
  void EnableGainBox(bool enabled) override { CheckUiThread(), gainBoxEnabled = enabled; }
  void SetStartCaption(std::string_view caption) override {
    CheckUiThread();
    startCaption = caption;
    okEnabledAtCaption = okEnabled;
    positionAtCaption = position;
    boxesAtCaption = op_.shown.size();
  }
  void SetProgressRange(std::int32_t low, std::int32_t high) override {
    CheckUiThread();
    rangeLow = low;
    rangeHigh = high;
  }
  void SetProgressPosition(std::int32_t p) override {
    CheckUiThread();
    position = p;
  }
  bool GainBoxTicked() override {
    CheckUiThread();
    return gainBoxTicked;
  }
  std::optional<Gains> RunGainDialog() override {
    CheckUiThread();
    ++gainDialogRuns;
    if (gainDialogAnswers.empty()) return std::nullopt;
    const auto g = gainDialogAnswers.front();
    gainDialogAnswers.pop_front();
    return g;
  }

  void RunOnUiThread(const std::function<void()>& request) override {
    EXPECT_NE(std::this_thread::get_id(), uiThread_);
    std::unique_lock lock(mutex_);
    auto pending = std::make_shared<Pending>(Pending{&request, false});
    queue_.push_back(pending);
    cv_.notify_all();
    cv_.wait(lock, [&] { return pending->done; });
  }

  // Carries out the worker's requests until `until` holds; ticks the timer meanwhile.
  // Gives false when it did not hold within 60 s of real time.
  bool Pump(const std::function<bool()>& until, ProcedureFrame* tick = nullptr) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!until()) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::shared_ptr<Pending> next;
      {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(2), [&] { return !queue_.empty(); });
        if (!queue_.empty()) {
          next = queue_.front();
          queue_.pop_front();
        }
      }
      if (tick) tick->OnTimerTick();
      if (!next) continue;
      (*next->request)();
      std::lock_guard lock(mutex_);
      next->done = true;
      cv_.notify_all();
    }
    return true;
  }

  bool startEnabled = true;
  bool okEnabled = true;
  bool gainBoxEnabled = true;
  bool gainBoxTicked = false;
  std::string startCaption;
  // The dialog as it stood when the caption last changed.
  bool okEnabledAtCaption = false;
  std::int32_t positionAtCaption = -1;
  std::size_t boxesAtCaption = 0;  // how many boxes had been shown
  std::int32_t rangeLow = -1;
  std::int32_t rangeHigh = -1;
  std::int32_t position = -1;
  int gainDialogRuns = 0;
  std::deque<std::optional<Gains>> gainDialogAnswers;

 private:
  struct Pending {
    const std::function<void()>* request;
    bool done;
  };
  void CheckUiThread() { EXPECT_EQ(std::this_thread::get_id(), uiThread_); }

  ScriptedOperator& op_;
  std::thread::id uiThread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Pending>> queue_;
};

// A dialog opened on a rig: its frame, started once, pumped to its end.
struct Dialog {
  Dialog(Rig& rig, ProcedureKind kind) : view(rig.op), frame(kind, rig.session, view) {
    frame.OnInit();
  }
  // Presses the start button; when a worker started, carries out its requests until the
  // run has finished.
  void StartAndFinish() {
    frame.OnStart();
    if (frame.state() == FrameState::kRunning) {
      ASSERT_TRUE(view.Pump([&] { return frame.state() == FrameState::kFinished; }, &frame));
    }
  }

  TestView view;
  ProcedureFrame frame;
};

// The parameters that the adjustment saves, overrides and restores, as the controller holds
// them: BASE_PARAMETER, then MOT_PARAMETER, signed as the file spells them.
inline std::vector<std::int32_t> ParameterValues(const sim::SimulatedController& c) {
  std::vector<std::int32_t> values;
  for (const auto* group : {&regs::kBaseParameter, &regs::kMotParameter}) {
    for (int i = 0; i < group->count; ++i) {
      values.push_back(static_cast<std::int32_t>(c.Value(group->Address(i))));
    }
  }
  return values;
}

inline bool IsWrite(const std::string& request) { return request.compare(3, 2, "10") == 0; }

// How many requests the controller got that begin with `prefix` (":01100500" and the like).
inline int RequestsTo(const sim::SimulatedController& c, const std::string& prefix) {
  int n = 0;
  for (const auto& r : c.Requests()) n += r.rfind(prefix, 0) == 0;
  return n;
}

// A request transcript: one Modbus ASCII line per request, '#' lines are comments.
inline std::vector<std::string> ReadTranscript(const std::string& name) {
  std::ifstream in(std::string(QUENSEL_TRANSCRIPTS_DIR) + "/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

inline std::string ReadTextFile(const std::string& name) {
  std::ifstream in(std::string(QUENSEL_TRANSCRIPTS_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace quensel::testing
