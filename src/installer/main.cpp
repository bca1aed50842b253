/*
 * Runs two platform set-up calls, then hands the arguments to the installer and returns its exit
 * status.
 */
#include "installer/main_flow.h"
#include "platform/files.h"
#include "platform/memory.h"

int main(int argc, char** argv) {
  platform::GuardStandardDescriptors();
  platform::EndOnLibraryExhaustion("kalvoset", 1);
  return installer::RunProgram(argc, argv);
}
