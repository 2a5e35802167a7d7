#pragma once
// The working folder: where SETUP.INI and NAME.INI are read and log.txt and errlog.txt written.
//
// Both programs work in the current folder unless --folder names another. The desktop entry names
// $XDG_DATA_HOME/ringvane, the service units their state folder; on a first start that folder does
// not exist yet, so it is made here. A folder made here is closed to other users (0700): the call
// log says who called when.

#include <string>
#include <string_view>

namespace rv {

// Makes `folder` the working directory, making it (and its parents, with the usual mode) first when
// it is missing. Empty when done, else why not, as the end of a sentence ("permission denied").
std::string enterWorkingFolder(const std::string& folder);

// The same for a program's --folder option (nothing to do when `folder` is empty); when the folder
// cannot be used, says so on standard error in one line and returns false.
bool enterFolderOption(std::string_view program, const std::string& folder);

}  // namespace rv
