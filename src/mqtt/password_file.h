#pragma once
// The files the MQTT link reads its secrets and certificates from. A secret (the password, a private
// key) never stands in SETUP.INI and is never logged; its file must be the user's own and readable by
// nobody else, as ssh asks of a private key, so that a careless chmod cannot hand it to the other
// users of the machine.

#include <cstddef>
#include <optional>
#include <string>

namespace rv {

// The whole of the regular file `path`, at most `limit` bytes of it (what is beyond is not read).
// With `secret`, the file must also be the user's and readable by no one else. nullopt, with `why`
// in one phrase, when it is not so or cannot be read. The checks are made on the opened descriptor,
// so a file swapped between a check and the read cannot slip through.
std::optional<std::string> readSmallFile(const char* path, bool secret, std::size_t limit,
                                         std::string& why);

// The password: the first line (its line end dropped) of a secret file.
std::optional<std::string> readPasswordFile(const char* path, std::string& why);

}  // namespace rv
