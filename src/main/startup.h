// The program's entry: from the command line to the exit code.
#pragma once

#include <string>
#include <vector>

namespace vontrel::startup {

// Runs the program with the arguments that follow its name; returns the exit code.
int run(const std::vector<std::string>& args);

}  // namespace vontrel::startup
