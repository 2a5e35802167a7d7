#pragma once
// The MQTT password, read from the file MqttPasswordFile names. The password never stands in
// SETUP.INI and is never logged; its file must be the user's own and readable by nobody else, as
// ssh asks of a private key, so that a careless chmod cannot hand it to the other users of the
// machine.

#include <optional>
#include <string>

namespace rv {

// The password: the file's first line (its line end dropped). nullopt, with `why` in one phrase,
// when the file cannot be opened, is not a regular file, is not the user's, or its group or others
// may read it. The checks are made on the opened descriptor, so a file swapped between a check and
// the read cannot slip through.
std::optional<std::string> readPasswordFile(const char* path, std::string& why);

}  // namespace rv
