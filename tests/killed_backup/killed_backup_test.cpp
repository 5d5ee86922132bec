// A Pre-replacement backup in a process of its own (backup_runner), killed with SIGKILL at
// random moments, each time over the "zlk.ini" of an earlier complete backup with other
// values. After every kill the file reads as a profile file and is either the earlier one,
// byte for byte, or the earlier one with every model key new (the backup replaces it once,
// whole, at its end), and no other file is left in the folder.
//
//   killed_backup_test [--rounds=N] [--seed=S] [GoogleTest flags]
//
// N defaults to 100. The kill moments are spread evenly over the time a whole backup takes,
// measured first, from the moment the process is started: a kill can land while it starts,
// while it checks or reads the controller, inside the one write of the file, or after it.
// Every other kill is drawn from the last fifth of that time, where the write lies. Every other
// round goes through quensel-cli's terminal face instead of the dialog's worker, so that neither
// face can drift from the other. The summary line tells where the kills landed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "data/profile_text.h"
#include "data/register_map.h"
#include "sim/simulated_controller.h"
#include "tests/data/model_keys.h"
#include "tests/killed_backup/backup_registers.h"
#include "tests/platform/orphans.h"

namespace quensel::killed_backup {
namespace {

using testing::BackupText;
using testing::ModelKey;
using testing::ModelKeys;
namespace fs = std::filesystem;

// Two generations of register values per round.
constexpr int kMaxRounds = (kGenerations - 2) / 2;

struct Options {
  int rounds = 100;
  std::optional<std::uint64_t> seed;
};
Options options;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The 80 model values of a generation as the backup writes them, in key order.
std::vector<std::string> ModelValues(int generation) {
  const std::map<std::uint16_t, std::uint16_t> r = BackupRegisters(generation);
  std::vector<std::string> values;
  for (const regs::ModelBlock& block : regs::kModelBlocks) {
    for (int a = block.first; a <= block.last; ++a) {
      values.push_back(std::to_string(r.at(static_cast<std::uint16_t>(a))));
    }
  }
  return values;
}

// What an earlier home position adjustment left after the model sections: both parameter
// groups, as the default actuator holds them. A backup must leave them as they are.
std::string ParameterText() {
  const std::map<std::uint16_t, std::uint16_t> r = sim::DefaultRegisters();
  std::string text;
  for (const regs::ParameterGroup& group : {regs::kBaseParameter, regs::kMotParameter}) {
    text += "[" + std::string(group.section) + "]\r\n";
    for (int i = 0; i < group.count; ++i) {
      const std::uint16_t a = group.Address(i);
      const auto value = static_cast<std::int32_t>(
          regs::ComposeLong(r.at(a), r.at(static_cast<std::uint16_t>(a + 1))));
      char line[64];
      std::snprintf(line, sizeof line, "ADR_%04x=%d\r\n", a, value);
      text += line;
    }
  }
  return text;
}

// One run of backup_runner.
struct BackupRun {
  bool killed = false;  // false: it ended by itself, with `exitCode`
  int exitCode = -1;
  std::string marks;  // what it wrote to standard output: 'w' and 'd' (or 'f') per file write
  std::chrono::microseconds duration{};
};

// Starts backup_runner in `folder` for `generation`, kills it after `killAfter` (nullopt:
// lets it end), and collects what it told.
BackupRun RunBackupProcess(const fs::path& folder, int generation,
                           std::optional<std::chrono::microseconds> killAfter,
                           bool throughTerminal = false) {
  BackupRun run;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe: " << std::generic_category().message(errno);
    return run;
  }
  const std::string argument = std::to_string(generation);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0 || ::dup2(out[1], STDOUT_FILENO) < 0) ::_exit(126);
    ::execl(QUENSEL_BACKUP_RUNNER, "backup_runner", argument.c_str(),
            throughTerminal ? "terminal" : nullptr, nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  if (pid < 0) {
    ::close(out[0]);
    ADD_FAILURE() << "no process: " << std::generic_category().message(errno);
    return run;
  }
  int status = 0;
  if (killAfter) {
    const auto us = killAfter->count();
    const timespec pause{static_cast<time_t>(us / 1'000'000),
                         static_cast<long>(us % 1'000'000) * 1000};
    ::nanosleep(&pause, nullptr);
    ::kill(pid, SIGKILL);
  }
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A helper the runner had started to finish a write finishes it now.
  testing_support::WaitForAllChildren();
  run.duration = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  // The runner is gone, so its end of the pipe is closed: this reads to the end.
  char buffer[512];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) run.marks.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

// Where a kill landed, from the runner's marks.
enum class Moment { kBeforeWrite, kInsideWrite, kAfterWrite, kEnded };

struct Landing {
  Moment moment = Moment::kEnded;
  int finished = 0;  // file writes that had reported success
  std::string problem;
};

Landing Classify(const BackupRun& run) {
  Landing landing;
  bool open = false;
  for (const char mark : run.marks) {
    if (mark == 'w' && !open) {
      open = true;
    } else if (mark == 'd' && open) {
      open = false;
      ++landing.finished;
    } else {
      landing.problem = mark == 'f' ? "a write of the file failed" : "garbled marks";
      return landing;
    }
  }
  if (!run.killed) {
    if (run.exitCode != 0 || open || landing.finished != 1) {
      landing.problem = "the backup ended by itself with code " + std::to_string(run.exitCode) +
                        " after " + std::to_string(landing.finished) + " writes";
    }
    return landing;
  }
  landing.moment = open                ? Moment::kInsideWrite
                   : run.marks.empty() ? Moment::kBeforeWrite
                                       : Moment::kAfterWrite;
  return landing;
}

constexpr std::string_view kOrigin = "[BACKUP_ORIGIN]\r\n";

// What "zlk-history" holds: the kept earlier states, and how many complete backups.
struct History {
  std::set<std::string> kept;
  int backups = 0;
};

// Every file in the history must be one of the `earlier` states of zlk.ini, whole, named as
// such, or the `complete` backup with its origin section after it; nothing else may lie
// there. What is wrong is added to `problems`.
History CheckHistory(const fs::path& folder, const std::set<std::string>& earlier,
                     const std::string& complete, std::string& problems) {
  History history;
  const fs::path path = folder / "zlk-history";
  if (!fs::exists(path)) return history;
  const auto endsWith = [](const std::string& name, std::string_view end) {
    return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
  };
  for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
    const std::string name = entry.path().filename().string();
    const std::string bytes = ReadFile(entry.path());
    if (name.rfind("zlk-", 0) == 0 && endsWith(name, "-before-backup.ini") &&
        earlier.count(bytes) != 0) {
      history.kept.insert(bytes);
    } else if (name.rfind("zlk-", 0) == 0 && endsWith(name, "-backup.ini") &&
               bytes.compare(0, complete.size(), complete) == 0 &&
               bytes.compare(complete.size(), kOrigin.size(), kOrigin) == 0) {
      ++history.backups;
    } else {
      problems += "in the history: " + name + ", neither an earlier state nor a complete backup; ";
    }
  }
  return history;
}

// What is wrong with the folder after a run that had finished its write or not (and may
// have been inside it), over a file that held `oldValues` then `parameters`. Empty when all
// is well; `reached` becomes the number of keys that hold the new values.
std::string CheckFolder(const fs::path& folder, const std::vector<ModelKey>& keys,
                        const std::vector<std::string>& oldValues,
                        const std::vector<std::string>& newValues, const std::string& parameters,
                        const Landing& landing, int& reached) {
  std::string problems;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != "zlk.ini" && entry.path().filename() != "zlk-history") {
      problems += "left in the folder: " + entry.path().filename().string() + "; ";
    }
  }
  const std::string bytes = ReadFile(folder / "zlk.ini");
  const std::string earlier = BackupText(keys, oldValues) + parameters;
  const History history =
      CheckHistory(folder, {earlier}, BackupText(keys, newValues) + parameters, problems);
  // Nothing is overwritten that is not kept.
  if (bytes != earlier && history.kept.count(earlier) == 0) {
    problems += "zlk.ini changed but its earlier state is not in the history; ";
  }
  std::vector<std::string> values = oldValues;
  reached = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::optional<std::string> value =
        profile_text::FindValue(bytes, keys[i].section, keys[i].key);
    if (!value) {
      problems += keys[i].section + " " + keys[i].key + " missing; ";
    } else if (*value == newValues[i]) {
      if (static_cast<std::size_t>(reached) != i) {
        problems += keys[i].key + " new after an old key; ";
      }
      values[i] = *value;
      ++reached;
    } else if (*value != oldValues[i]) {
      problems += keys[i].section + " " + keys[i].key + "=" + *value + ", neither " + oldValues[i] +
                  " nor " + newValues[i] + "; ";
    }
  }
  if (problems.empty() && bytes != BackupText(keys, values) + parameters) {
    problems += "the file is not the earlier one with its first " + std::to_string(reached) +
                " model keys replaced; ";
  }
  if (landing.moment == Moment::kEnded && history.backups != 1) {
    problems += "a complete backup without its copy in the history; ";
  }
  // Never a mix: all old, or all new once the write has begun.
  const int keyCount = static_cast<int>(keys.size());
  const bool inside = landing.moment == Moment::kInsideWrite;
  const int expected = landing.finished * keyCount;
  if (reached != expected && !(inside && reached == keyCount)) {
    problems += std::to_string(reached) + " new keys " +
                (inside             ? "inside the write"
                 : landing.finished ? "after the write"
                                    : "before it") +
                "; ";
  }
  return problems;
}

class KilledBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing_support::AdoptOrphans());
    // TMPDIR is read here, before the test starts any thread.
    const char* tmp = std::getenv("TMPDIR");  // NOLINT(concurrency-mt-unsafe)
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quensel-killed-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::generic_category().message(errno);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Only "zlk.ini" in the folder, as an earlier complete backup with `values` and an
  // adjustment after it left it.
  void PrepareFolder(const std::vector<std::string>& values) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
      fs::remove_all(entry.path());
    }
    std::ofstream(folder_ / "zlk.ini", std::ios::binary) << BackupText(keys_, values) + parameters_;
  }

  fs::path folder_;
  const std::vector<ModelKey> keys_ = ModelKeys();
  const std::string parameters_ = ParameterText();
};

TEST_F(KilledBackup, FileHoldsOldOrNewValuesAfterEveryKill) {
  ASSERT_GE(options.rounds, 1);

  // Uninterrupted backups first: into an empty folder (the whole file is the backup's),
  // then over earlier ones. Their middle time is the span the kills are spread over.
  std::vector<std::chrono::microseconds> durations;
  for (int calibration = 0; calibration < 3; ++calibration) {
    SCOPED_TRACE("uninterrupted backup " + std::to_string(calibration));
    if (calibration == 0) {
      for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
        fs::remove_all(entry.path());
      }
    } else {
      PrepareFolder(ModelValues(calibration + 1));
    }
    const BackupRun run = RunBackupProcess(folder_, 0, std::nullopt, calibration == 1);
    const Landing landing = Classify(run);
    ASSERT_FALSE(run.killed);
    ASSERT_EQ(landing.problem, "");
    const std::string earlier =
        calibration == 0 ? "" : BackupText(keys_, ModelValues(calibration + 1)) + parameters_;
    EXPECT_EQ(ReadFile(folder_ / "zlk.ini"),
              BackupText(keys_, ModelValues(0)) + (calibration == 0 ? "" : parameters_));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
    // The history: the file it replaced, whole, and the backup itself.
    std::string problems;
    const History history =
        CheckHistory(folder_, {earlier}, ReadFile(folder_ / "zlk.ini"), problems);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(history.kept.size(), calibration == 0 ? 0u : 1u);
    EXPECT_EQ(history.backups, 1);
    durations.push_back(run.duration);
  }
  std::sort(durations.begin(), durations.end());
  const std::chrono::microseconds span = durations[durations.size() / 2];

  const std::uint64_t seed = options.seed ? *options.seed : std::random_device{}();
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<long> moment(0, static_cast<long>(span.count()));
  std::uniform_int_distribution<long> nearTheEnd(static_cast<long>(span.count()) * 4 / 5,
                                                 static_cast<long>(span.count()));
  std::map<Moment, int> landed;
  int oldKeptInsideWrite = 0;  // kills inside the write that left the file before it
  int failures = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 1; round <= options.rounds; ++round) {
    // Old and new differ in every key, and no round starts from values an earlier one
    // wrote, so a folder left as the last round left it would not pass.
    const int generation = 2 * round + 1;
    const std::vector<std::string> oldValues = ModelValues(generation - 1);
    const std::vector<std::string> newValues = ModelValues(generation);
    PrepareFolder(oldValues);
    const long at = round % 4 < 2 ? moment(random) : nearTheEnd(random);
    const BackupRun run =
        RunBackupProcess(folder_, generation, std::chrono::microseconds(at), round % 2 == 0);
    const Landing landing = Classify(run);
    int reached = 0;
    std::string problems = landing.problem;
    if (problems.empty()) {
      problems = CheckFolder(folder_, keys_, oldValues, newValues, parameters_, landing, reached);
    }
    ++landed[landing.moment];
    if (landing.moment == Moment::kInsideWrite && reached == landing.finished) {
      ++oldKeptInsideWrite;
    }
    if (!problems.empty()) {
      ++failures;
      ADD_FAILURE() << "round " << round << " (seed " << seed << "), killed after "
                    << run.duration.count() << " us with marks \"" << run.marks
                    << "\": " << problems;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf(
      "%d rounds (seed %llu, kills spread over %.1f ms): killed before the write %d, "
      "inside the write %d (%d left the file before it, %d after it), after the write %d; "
      "backup complete before the kill %d; failures %d; %.1f s\n",
      options.rounds, static_cast<unsigned long long>(seed),
      static_cast<double>(span.count()) / 1000.0, landed[Moment::kBeforeWrite],
      landed[Moment::kInsideWrite], oldKeptInsideWrite,
      landed[Moment::kInsideWrite] - oldKeptInsideWrite, landed[Moment::kAfterWrite],
      landed[Moment::kEnded], failures, seconds);
  std::fflush(stdout);
  EXPECT_EQ(failures, 0);
  // The kills did spread over the backup: some before the file was touched, some once its
  // write had begun.
  EXPECT_GT(landed[Moment::kBeforeWrite], 0);
  EXPECT_GT(landed[Moment::kInsideWrite] + landed[Moment::kAfterWrite] + landed[Moment::kEnded], 0);
}

}  // namespace
}  // namespace quensel::killed_backup

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    char* end = nullptr;
    if (arg.rfind("--rounds=", 0) == 0) {
      const long rounds = std::strtol(arg.c_str() + 9, &end, 10);
      if (*end == '\0' && rounds >= 1 && rounds <= quensel::killed_backup::kMaxRounds) {
        quensel::killed_backup::options.rounds = static_cast<int>(rounds);
        continue;
      }
    } else if (arg.rfind("--seed=", 0) == 0) {
      const unsigned long long seed = std::strtoull(arg.c_str() + 7, &end, 10);
      if (*end == '\0' && end != arg.c_str() + 7) {
        quensel::killed_backup::options.seed = seed;
        continue;
      }
    }
    std::fprintf(stderr, "usage: %s [--rounds=1..%d] [--seed=S] [GoogleTest flags]\n", argv[0],
                 quensel::killed_backup::kMaxRounds);
    return 2;
  }
  return RUN_ALL_TESTS();
}
