// Writes the dialog templates and the string table as Windows resource script. Runs on the
// build machine during a Windows build:
//   write_dialog_resources OUTPUT.rc
#include <cstdio>
#include <fstream>

#include "ui/dialog_resources.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.rc\n", argv[0]);
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << quensel::ui::DialogResourceScript();
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
