#include "platform/serial_devices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace rv {

namespace {

namespace fs = std::filesystem;

// The first line of a small sysfs file, without its line end; empty when there is none.
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// The USB device's maker and product: sysfs puts them a few folders above the tty's interface.
std::string productOf(const std::string& sysRoot, const std::string& name) {
    std::error_code ec;
    fs::path at = fs::canonical(fs::path(sysRoot) / "class/tty" / name / "device", ec);
    if (ec) return {};
    for (int up = 0; up < 4 && !at.empty() && at != at.root_path(); ++up, at = at.parent_path()) {
        const std::string product = firstLine(at / "product");
        if (product.empty()) continue;
        const std::string maker = firstLine(at / "manufacturer");
        return maker.empty() || product.starts_with(maker) ? product : maker + " " + product;
    }
    return {};
}

bool isCandidate(const std::string& sysRoot, const std::string& name) {
    if (name.starts_with("ttyACM") || name.starts_with("ttyUSB")) return true;
    // A ttyS port of the 8250 driver whose UART type is 0 has no hardware behind it.
    if (name.starts_with("ttyS")) {
        const std::string type = firstLine(fs::path(sysRoot) / "class/tty" / name / "type");
        return !type.empty() && type != "0";
    }
    return false;
}

// ttyACM2 before ttyACM10: the letters, then the number.
bool naturalLess(const std::string& a, const std::string& b) {
    const std::size_t da = a.find_first_of("0123456789"), db = b.find_first_of("0123456789");
    const std::string pa = a.substr(0, da), pb = b.substr(0, db);
    if (pa != pb) return pa < pb;
    if (da == std::string::npos || db == std::string::npos) return a < b;
    const std::string na = a.substr(da), nb = b.substr(db);
    return na.size() != nb.size() ? na.size() < nb.size() : na < nb;
}

}  // namespace

std::vector<SerialDevice> listSerialDevices(const std::string& devRoot, const std::string& sysRoot) {
    std::vector<SerialDevice> out;
    std::map<std::string, bool> named;  // device nodes listed under a by-id name
    std::error_code ec;
    std::vector<fs::path> byId;
    for (const auto& e : fs::directory_iterator(fs::path(devRoot) / "serial/by-id", ec))
        byId.push_back(e.path());
    std::sort(byId.begin(), byId.end());
    for (const fs::path& link : byId) {
        const fs::path node = fs::weakly_canonical(link.parent_path() / fs::read_symlink(link, ec));
        if (ec || !fs::exists(node, ec)) continue;
        const std::string name = node.filename().string();
        out.push_back({link.string(), (fs::path(devRoot) / name).string(), productOf(sysRoot, name)});
        named[name] = true;
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(sysRoot) / "class/tty", ec)) {
        const std::string name = e.path().filename().string();
        if (!named.count(name) && isCandidate(sysRoot, name) && fs::exists(fs::path(devRoot) / name, ec))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), naturalLess);
    for (const std::string& name : names) {
        const std::string node = (fs::path(devRoot) / name).string();
        out.push_back({node, node, productOf(sysRoot, name)});
    }
    return out;
}

}  // namespace rv
