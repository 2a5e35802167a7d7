// Speech through eSpeak NG's library, synthesized in memory (AUDIO_OUTPUT_SYNCHRONOUS with a
// synthesis callback that collects the samples) and played by media/wave.h's playSamples.
//
// - eSpeak NG's library is loaded (dlopen) and initialised once per process, at the first
//   synthesis, under the owner's lock; its sample rate is the one it reports then. A monitor that
//   never speaks, the service on a box without a sound card among them, so keeps the library and
//   the two dozen it brings (PulseAudio's, X11's and D-Bus's, for eSpeak NG's own sound output,
//   which is not used here) out of its memory and its start-up. Without the library there is no
//   speech, silently, like every other playback failure.
// - The voice is set before every synthesis, so a changed SpeechVoice (or locale) takes effect at the
//   next call.
// - The callback's user data is the collecting vector, handed over in espeak_Synth's user_data and
//   read back from the event list, so no global buffer is shared.

#include "media/speech.h"

#include <dlfcn.h>
#include <espeak-ng/speak_lib.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <stop_token>
#include <utility>

#include "media/wave.h"
#include "platform/outside_text.h"
#include "state/app_state.h"
#include "state/text.h"

namespace rv {

namespace {

// The library of the eSpeak NG 1.x interface (speak_lib.h) that this file is compiled against.
constexpr const char* kEspeakLibrary = "libespeak-ng.so.1";

// The functions of eSpeak NG's library that speech uses.
struct Espeak {
    decltype(&espeak_Initialize) initialize = nullptr;
    decltype(&espeak_SetSynthCallback) setSynthCallback = nullptr;
    decltype(&espeak_SetVoiceByName) setVoiceByName = nullptr;
    decltype(&espeak_SetVoiceByProperties) setVoiceByProperties = nullptr;
    decltype(&espeak_Synth) synth = nullptr;
};

std::mutex synthMutex;  // the owner's lock: every use of eSpeak NG holds it
int synthRate = 0;      // 0 before the first initialisation, -1 when it failed; under synthMutex
Espeak espeak;          // filled at the first initialisation; under synthMutex

// Loads the library and looks its functions up; it stays loaded until the process ends. False when
// it or one of them is missing. With synthMutex held.
bool loadEspeak() {
    void* library = ::dlopen(kEspeakLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    auto find = [library](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
        return function != nullptr;
    };
    return find(espeak.initialize, "espeak_Initialize") &&
           find(espeak.setSynthCallback, "espeak_SetSynthCallback") &&
           find(espeak.setVoiceByName, "espeak_SetVoiceByName") &&
           find(espeak.setVoiceByProperties, "espeak_SetVoiceByProperties") &&
           find(espeak.synth, "espeak_Synth");
}

// Collects the samples of one synthesis; returns 0 so that synthesis goes on.
int collectSamples(short* wav, int count, espeak_EVENT* events) {
    if (wav == nullptr || count <= 0 || events == nullptr) return 0;
    auto* out = static_cast<std::vector<int16_t>*>(events[0].user_data);
    if (out != nullptr) out->insert(out->end(), wav, wav + count);
    return 0;
}

// With synthMutex held.
bool ensureInitialised() {
    if (synthRate == 0) {
        const int rate = loadEspeak() ? espeak.initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr,
                                                          espeakINITIALIZE_DONT_EXIT)
                                      : -1;
        synthRate = rate > 0 ? rate : -1;
        if (synthRate > 0) espeak.setSynthCallback(collectSamples);
    }
    return synthRate > 0;
}

bool setLanguage(const std::string& language) {
    espeak_VOICE wanted{};
    wanted.languages = language.c_str();
    return espeak.setVoiceByProperties(&wanted) == EE_OK;
}

// With synthMutex held: the voice named, else the locale's language, else English.
void chooseVoice(std::string_view voice) {
    if (!voice.empty()) {
        const std::string name(voice);
        if (espeak.setVoiceByName(name.c_str()) == EE_OK) return;
        if (setLanguage(name)) return;
    }
    if (setLanguage(languageOfLocale(messagesLocale()))) return;
    setLanguage("en");
}

}  // namespace

std::string languageOfLocale(std::string_view locale) {
    const std::size_t end = locale.find_first_of(".@");
    if (end != std::string_view::npos) locale = locale.substr(0, end);
    if (locale.empty() || locale == "C" || locale == "POSIX") return "en";
    std::string language;
    for (char c : locale) {
        if (c == '_') language += '-';
        else language += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return language;
}

std::string messagesLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "";
}

SpeechSamples synthesizeSpeech(std::string_view text, std::string_view voice) {
    SpeechSamples out;
    if (text.empty()) return out;
    // eSpeak NG is given UTF-8: a caller's name from a Latin-1 modem is read by the one text rule.
    const std::string zeroEnded = textFromOutside(text);
    std::lock_guard lock(synthMutex);
    if (!ensureInitialised()) return out;
    chooseVoice(voice);
    if (espeak.synth(zeroEnded.c_str(), zeroEnded.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                     nullptr, &out.samples) != EE_OK)
        out.samples.clear();
    out.rate = synthRate;
    return out;
}

void speakAsync(AppState& state, std::string text) {
    {
        std::lock_guard lock(state.textMutex);
        setText(state.lastSpeech, text);
    }
    if (text.empty() || state.flags.test(flag::muteSounds)) return;
    // Read here, on the asking thread: the setting changes only while no worker runs.
    std::string voice(textOf(state.speechVoice));
    // No thread, no speech: silent like every other playback failure.
    auto speak = [&state, text = std::move(text), voice = std::move(voice)](std::stop_token stop) {
        if (stop.stop_requested()) return;
        const SpeechSamples speech = synthesizeSpeech(text, voice);
        playSamples(state, stop, speech.samples, 1, speech.rate);
    };
    state.helpers.start("rv-speech", std::move(speak));
}

}  // namespace rv
