#pragma once
// A NAME.INI of one entry, in the layout the NAME.INI writer gives it, so that a file the program
// writes back comes back byte for byte.

#include <string>

namespace rv::test {

inline const std::string kSmithNameIni =
    "[Smith, John]\n"
    "PhoneNumber\t\t= \"555????\"\n"
    "MatchName\t\t= \"SMITH\"\n"
    "BmpFile\t\t= \"smith.bmp\"\n"
    "ClosePort\t\t= Disabled\n"
    "PrgRun\t\t\t= \"\"\n"
    "BlockCall\t\t= Disabled\n"
    "\n";

}  // namespace rv::test
