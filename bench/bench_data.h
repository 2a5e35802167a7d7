#pragma once
// Realistic inputs for the benchmarks: a NAME.INI of 500 callers and a SETUP.INI using every key.

#include <algorithm>
#include <string>

namespace rv::bench {

// The NAME.INI the file and modem benchmarks read: a large household's callers.
inline constexpr int kNameIniEntries = 500;

inline std::string nameIni(int entries) {
    std::string s;
    for (int i = 0; i < entries; ++i) {
        std::string n = std::to_string(i);
        s += "[Caller " + n + "]\n";
        s += "PhoneNumber\t\t= \"555" + std::string(4 - std::min<std::size_t>(4, n.size()), '0') + n + "\"\n";
        s += "MatchName\t\t= \"NAME" + n + "\"\n";
        s += "WaveFile\t\t= \"caller" + n + "a.wav\"\n";
        s += "WaveFile\t\t= \"caller" + n + "b.wav\"\n";
        s += "BmpFile\t\t= \"caller" + n + ".bmp\"\n";
        s += "ClosePort\t\t= Disabled\n";
        s += "PrgRun\t\t\t= \"\"\n";
        s += "BlockCall\t\t= Disabled\n\n";
    }
    return s;
}

inline std::string setupIni() {
    std::string s =
        "MainWinPosition\t= 120 300 640 200 Open\n"
        "ViewWinPosition\t= 780 300 320 240 Open\n"
        "ModemType\t\t= ZyXel\n"
        "StretchPicture\t\t= Enabled\n"
        "ModemInitString\t= \"ATZ\"\n"
        "SaveNamesOnExit\t= Enabled\n"
        "Port\t\t\t= \"COM1\"\n"
        "Baud\t\t\t= 1200\n"
        "Parity\t\t\t= None\n"
        "DataBits\t\t= 8\n"
        "StopBits\t\t= 1\n"
        "Pager\t\t\t= Enabled\n"
        "PagerSchAtOverride\t= Disabled\n"
        "PagerLogging\t\t= Enabled\n"
        "PagerSch\t\t= Enabled\n"
        "PagerAT\t\t= Enabled\n"
        "PageDelay\t\t= 0\n";
    const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    for (const char* d : days) {
        s += std::string("PageClear\t\t= ") + d + " 0:00\n";
        s += std::string("PageTime\t\t= ") + d + " 8:05\n";
        s += std::string("PageFromTo\t\t= ") + d + " 18:00 23:30\n";
    }
    s += "PageWho\t\t= \"pager-1\"\n";
    for (int i = 0; i < 20; ++i) s += "RingWav\t\t= \"ring" + std::to_string(i) + ".wav\"\n";
    return s;
}

}  // namespace rv::bench
