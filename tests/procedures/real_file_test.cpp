// The data file on disk: "zlk.ini" in the process's current directory, written and read
// back through the system's file store by a backup and then an adjustment.
#include <filesystem>
#include <random>

#include "platform/system_layers.h"
#include "tests/procedures/procedure_rig.h"

namespace quensel::testing {
namespace {

class InTempDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    // A new folder of our own (create_directory is false when the name is taken).
    std::random_device random;
    do {
      dir_ = std::filesystem::temp_directory_path() /
             ("quensel-procedures-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(dir_));
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  std::string FileText() const {
    std::ifstream in(dir_ / "zlk.ini", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

TEST_F(InTempDirectory, BackupThenAdjustmentWriteZlkIniInTheCurrentDirectory) {
  sim::VirtualClock clock;
  sim::MemoryBus bus{clock};
  bus.Attach();
  const SystemLayers system = MakeSystemLayers();
  const Layers layers{
      clock, bus, bus, *system.files, *system.log, *system.codePage, *system.wallClock};
  Session session{layers};
  ScriptedOperator op;
  EXPECT_EQ(session.dataFile().path(), (dir_ / "zlk.ini").string());

  for (const auto kind : {ProcedureKind::kBackup, ProcedureKind::kHomeAdjustment}) {
    TestView view(op);
    ProcedureFrame frame(kind, session, view);
    frame.OnInit();
    frame.OnStart();
    ASSERT_TRUE(view.Pump([&] { return frame.state() == FrameState::kFinished; }, &frame));
    EXPECT_EQ(view.startCaption, "Complete!");
  }
  const std::string backup = ReadTextFile("backup.ini");
  EXPECT_EQ(FileText(), backup + ReadTextFile("home_adjustment.ini"));
}

}  // namespace
}  // namespace quensel::testing
