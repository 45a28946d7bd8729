// The program's entry: from the command line to the exit code.
#pragma once

#include <string>
#include <vector>

#include "src/main/surroundings.h"

namespace vontrel::startup {

// Runs the program with the arguments that follow its name; returns the exit code.
int run(const std::vector<std::string>& args, const Surroundings& surroundings = {});

}  // namespace vontrel::startup
