// The zsettings command-line tool, callable from tests.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace platform::registry::tool {

// Runs one zsettings command (args without the program name). Returns the exit code: 0 on success,
// 1 when the command failed, 2 on a usage error.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace platform::registry::tool
