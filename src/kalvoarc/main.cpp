// kalvoarc's entry point; the tool itself is the kalvoarc_lib library.
#include "kalvoarc/cli.h"
#include "kalvoarc/commands.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/signal_cleanup.h"

int main(int argc, char** argv) {
  platform::GuardStandardDescriptors();
  platform::UseNullOnAllocationFailure();
  platform::EndOnLibraryExhaustion("kalvoarc", kalvoarc::kExitMemberFailed);
  platform::InstallSignalCleanup("kalvoarc");
  return kalvoarc::FinishOutput(kalvoarc::RunCommandLine(argc, argv));
}
