// kalvoarc's entry point; the tool itself is the kalvoarc_lib library.
#include "kalvoarc/cli.h"
#include "platform/files.h"
#include "platform/memory.h"

int main(int argc, char** argv) {
  platform::GuardStandardDescriptors();
  platform::UseNullOnAllocationFailure();
  return kalvoarc::FinishOutput(kalvoarc::RunCommandLine(argc, argv));
}
