#include "installer/main_flow.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  platform::GuardStandardDescriptors();
  return installer::RunProgram(argc, argv);
}
