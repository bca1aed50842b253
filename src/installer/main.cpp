#include "installer/main_flow.h"

int main(int argc, char** argv) { return installer::RunProgram(argc, argv); }
