#pragma once
// Our threads' names, as /proc/PID/task/*/comm, top -H, gdb and ThreadSanitizer show them.
//
// A new thread starts with the name of the thread that made it, so without a name of its own every
// thread of the program would be "ringvane". Each thread names itself first thing, "rv-" and what it
// does (rv-modem, rv-serial, ...). Linux keeps at most 15 characters; a name that is empty or longer
// is refused when the program is compiled.

#include <cstddef>

namespace rv {

inline constexpr std::size_t kThreadNameMax = 15;

class ThreadName {
public:
    // Only a constant text: a name is checked, and kept, as written in the program.
    consteval ThreadName(const char* text) : text_(text) {
        std::size_t length = 0;
        while (text[length] != '\0') ++length;
        if (length == 0 || length > kThreadNameMax) throw "a thread's name has 1 to 15 characters";
    }
    const char* text() const { return text_; }

private:
    const char* text_;
};

// Gives the calling thread its name.
void nameThisThread(ThreadName name);

}  // namespace rv
