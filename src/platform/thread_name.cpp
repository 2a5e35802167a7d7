#include "platform/thread_name.h"

#include <pthread.h>

namespace rv {

// Fails only for a name of more than 15 characters, which ThreadName does not let through.
void nameThisThread(ThreadName name) {
    ::pthread_setname_np(::pthread_self(), name.text());
}

}  // namespace rv
