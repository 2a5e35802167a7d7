#pragma once
// Sounds for the tests that play them: 16-bit PCM wave files written with libsndfile, and the bytes
// ALSA's file sink (test_support.h, fileSinkAsoundrc) receives for the same samples. A test that
// includes this header links PkgConfig::SNDFILE.

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rv::test {

// Writes `samples` (`channels` interleaved) at `rate` frames a second as a 16-bit PCM wave file,
// making its folder first. False when the file cannot be made or written whole.
inline bool writeWave(const std::filesystem::path& path, const std::vector<int16_t>& samples, int rate,
                      int channels) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const auto count = static_cast<sf_count_t>(samples.size());
    const bool written = sf_write_short(f, samples.data(), count) == count;
    sf_close(f);
    return written;
}

// The bytes the file sink receives for `samples`: the samples as they are in memory.
inline std::string asBytes(const std::vector<int16_t>& samples) {
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(int16_t));
}

}  // namespace rv::test
