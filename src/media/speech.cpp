// Speech through eSpeak NG's library, synthesized in memory (AUDIO_OUTPUT_SYNCHRONOUS with a
// synthesis callback that collects the samples) and played by media/wave.h's playSamples.
//
// - eSpeak NG is initialised once per process, at the first synthesis, under the owner's lock;
//   its sample rate is the one it reports then.
// - The voice is set before every synthesis, so a changed SpeechVoice (or locale) takes effect at the
//   next call.
// - The callback's user data is the collecting vector, handed over in espeak_Synth's user_data and
//   read back from the event list, so no global buffer is shared.

#include "media/speech.h"

#include <espeak-ng/speak_lib.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stop_token>
#include <utility>

#include "media/wave.h"
#include "state/app_state.h"
#include "state/text.h"

namespace rv {

namespace {

std::mutex synthMutex;  // the owner's lock: every use of eSpeak NG holds it
int synthRate = 0;      // 0 before the first initialisation, -1 when it failed; under synthMutex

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
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        synthRate = rate > 0 ? rate : -1;
        if (synthRate > 0) espeak_SetSynthCallback(collectSamples);
    }
    return synthRate > 0;
}

bool setLanguage(const std::string& language) {
    espeak_VOICE wanted{};
    wanted.languages = language.c_str();
    return espeak_SetVoiceByProperties(&wanted) == EE_OK;
}

// With synthMutex held: the voice named, else the locale's language, else English.
void chooseVoice(std::string_view voice) {
    if (!voice.empty()) {
        const std::string name(voice);
        if (espeak_SetVoiceByName(name.c_str()) == EE_OK) return;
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
    const std::string zeroEnded(text);
    std::lock_guard lock(synthMutex);
    if (!ensureInitialised()) return out;
    chooseVoice(voice);
    if (espeak_Synth(zeroEnded.c_str(), zeroEnded.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                     &out.samples) != EE_OK)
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
