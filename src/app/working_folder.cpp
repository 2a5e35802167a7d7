/*
 * Makes a missing folder and enters it; the errno of a failing step becomes a phrase, which the
 * option handler prints. The change holds for the whole process, so relative file names opened
 * earlier resolve elsewhere.
 */
#include "app/working_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace rv {

namespace {

std::string reason(int error) {
    std::string text = std::strerror(error);
    // The cast matters: tolower is undefined for negative char values.
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace

std::string enterWorkingFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    fs::path path = fs::path(folder).lexically_normal();
    if (!path.has_filename()) path = path.parent_path();  // "dir/" is "dir"
    // Not checked: if a parent cannot be made, the mkdir below fails and gives the reason.
    std::error_code ec;
    if (path.has_parent_path() && path.parent_path() != path)
        fs::create_directories(path.parent_path(), ec);
    // An existing folder keeps its mode; a plain file here also gives EEXIST, and chdir then
    // refuses it.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return reason(errno);
    if (::chdir(folder.c_str()) != 0) return reason(errno);
    return {};
}

bool enterFolderOption(std::string_view program, const std::string& folder) {
    if (folder.empty()) return true;
    const std::string why = enterWorkingFolder(folder);
    if (why.empty()) return true;
    std::fprintf(stderr, "%.*s: cannot work in the folder %s: %s\n", static_cast<int>(program.size()),
                 program.data(), folder.c_str(), why.c_str());
    return false;
}

}  // namespace rv
