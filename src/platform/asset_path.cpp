#include "platform/asset_path.h"

namespace rv {

std::string assetPath(std::string_view folder, std::string_view name) {
    if (name.empty()) return {};
    if (name[0] == '/' || name[0] == '\\' || (name.size() >= 2 && name[1] == ':')) return std::string(name);
    std::string path(folder);
    path += '/';
    for (char c : name) path += c == '\\' ? '/' : c;
    return path;
}

}  // namespace rv
