// quensel-menu-start: what the desktop menu runs. It starts Quensel in ~/Quensel (made
// when missing), so that zlk.ini lands in a stable folder of the user's own; Quensel's
// title stays "Quensel", since the program that runs is still the file Quensel.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "packaging/menu_start/data_folder.h"
#include "platform/escaped_text.h"
#include "platform/linux/display_check.h"

namespace {

// Quensel as installed beside this launcher (the path relative to the launcher's folder
// is fixed at build time), so that a relocated installation still starts its own copy.
std::string ProgramPath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return QUENSEL_PROGRAM_ABSOLUTE;
  return (self.parent_path() / QUENSEL_PROGRAM_RELATIVE).lexically_normal().string();
}

// One line on standard error, and the same in a message box when there is a screen.
void Tell(int argc, char** argv, const std::string& problem) {
  const std::string line = quensel::menu_start::DiagnosticLine(problem);
  std::fprintf(stderr, "%s\n", line.c_str());
  // Started from a menu there is no terminal to read the line above: say it in a window.
  const bool screen = !quensel::linux_platform::DisplayProblem(
      "Quensel",
      [](const char* name) { return std::getenv(name); },  // NOLINT(concurrency-mt-unsafe)
      quensel::linux_platform::LocalXServerAnswers);
  if (screen) {
    QApplication application(argc, argv);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Quensel"),
                    QString::fromStdString(quensel::EscapeControlCharacters(problem)));
    box.exec();
  }
}

int Fail(int argc, char** argv, const std::string& problem) {
  Tell(argc, argv, problem);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using quensel::menu_start::DataFolder;
  const DataFolder folder = quensel::menu_start::PrepareDataFolder(quensel::menu_start::HomeFolder(
      std::getenv("HOME")));  // NOLINT(concurrency-mt-unsafe): before any thread
  if (!folder.problem.empty()) return Fail(argc, argv, folder.problem);
  // Said now rather than at the first backup, which would fail; the rest still works.
  if (!folder.warning.empty()) Tell(argc, argv, folder.warning);
  if (::chdir(folder.path.c_str()) != 0) {
    return Fail(argc, argv,
                "Quensel cannot work in the folder " + folder.path.string() + ": " +
                    std::generic_category().message(errno) + ".");
  }
  std::string program = ProgramPath();
  char* arguments[] = {program.data(), nullptr};
  ::execv(program.c_str(), arguments);
  return Fail(argc, argv,
              "Quensel cannot be started (" + program +
                  "): " + std::generic_category().message(errno) + ".");
}
