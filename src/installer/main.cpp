#include "installer/main_flow.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  platform::GuardStandardDescriptors();
  platform::EndOnLibraryExhaustion("kalvoset", 1);
  // The drive and the configuration's name are UTF-8 from here on.
  const platform::ProgramArguments arguments = platform::ReadProgramArguments(argc, argv);
  if (arguments.values == nullptr) platform::EndOutOfMemory();
  return installer::RunProgram(arguments.count, arguments.values);
}
