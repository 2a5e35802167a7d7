#pragma once
// Where a sound or picture named in NAME.INI or SETUP.INI lives.
//
// Names come from files written by hand, often copied from other systems, so both slashes count: a
// name that begins with '/' or '\\', or whose second character is ':' (a drive letter), is used as
// given; any other name lies in its folder below the working directory, with backslashes read as
// '/'. The path is never cut: a shortened path would name a different file.

#include <string>
#include <string_view>

namespace rv {

inline constexpr std::string_view kWaveFolder = "wav";
inline constexpr std::string_view kPictureFolder = "bmp";

// The file `name` stands for, `folder` being kWaveFolder or kPictureFolder. Empty for an empty
// name: no name names no file.
std::string assetPath(std::string_view folder, std::string_view name);

}  // namespace rv
