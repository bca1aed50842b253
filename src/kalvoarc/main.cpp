// kalvoarc's entry point; the tool itself is the kalvoarc_lib library.
#include "kalvoarc/cli.h"
#include "kalvoarc/commands.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/signal_cleanup.h"

int main(int argc, char** argv) {
  platform::GuardStandardDescriptors();
  platform::UseNullOnAllocationFailure();
  platform::EndOnLibraryExhaustion("kalvoarc", kalvoarc::kExitMemberFailed);
  // Names on the command line are UTF-8 from here on, as everywhere else.
  const platform::ProgramArguments arguments = platform::ReadProgramArguments(argc, argv);
  if (arguments.values == nullptr) platform::EndOutOfMemory();
  platform::InstallSignalCleanup("kalvoarc");
  return kalvoarc::FinishOutput(kalvoarc::RunCommandLine(arguments.count, arguments.values));
}
