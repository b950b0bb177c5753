// zsettings: query, change, export and import the settings store from the command line.
#include <iostream>

#include "cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return platform::registry::tool::Run(args, std::cout, std::cerr);
}
