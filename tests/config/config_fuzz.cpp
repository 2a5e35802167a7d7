// libFuzzer entry: any bytes as a configuration file, read into a fresh state record.
//
// Each input is read inside a private directory made once, so that SETUP.INI and errlog.txt land
// there; the fuzzer's own working directory (where its corpus paths point) is restored after each.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "config/config_files.h"
#include "core/app_state.h"

namespace {

int openWorkDir() {
    char tmpl[] = "/tmp/ringvane-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) return -1;
    return open(tmpl, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int workDir = openWorkDir();
    const int home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (workDir < 0 || home < 0 || fchdir(workDir) != 0) {
        if (home >= 0) close(home);
        return 0;
    }
    if (std::FILE* f = std::fopen("SETUP.INI", "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        std::remove("errlog.txt");  // keeps the directory small over a long run
        rv::AppState state;
        rv::readConfigFile(state, "SETUP.INI");
    }
    if (fchdir(home) != 0) abort();
    close(home);
    return 0;
}
