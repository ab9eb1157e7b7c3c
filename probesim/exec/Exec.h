#pragma once
// `probexsim exec`: runs a program on the 8051 core from reset and prints the
// final state as one JSON object.
#include <string>
#include <vector>

namespace probesim::exec {

// args are the words after "exec". Returns the process exit code: 0 after a
// run, 1 when the program or MCU file cannot be loaded, 2 on a usage error.
int ExecMain(const std::vector<std::string>& args);

// One line of usage for the program's help text.
const char* ExecUsage();

} // namespace probesim::exec
