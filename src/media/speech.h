#pragma once
// Speaking a caller's announcement: eSpeak NG synthesizes the text into memory, and the samples play
// through the waves' own path (media/wave.h), so muting, the sound device and a stop reach speech as
// they reach a wave.
//
// Threads: eSpeak NG keeps one global synthesizer that is not safe to use from two threads at once.
// This file is its one owner: every synthesis takes the owner's lock, whichever thread asks, and
// nothing else in the program calls eSpeak NG. speakAsync does its synthesis and playback on a helper
// thread (state.helpers), so whoever asks (the modem thread, during a call) never waits for either.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

struct AppState;

// Mono 16-bit samples at `rate` frames per second; no samples when nothing could be synthesized
// (no eSpeak NG data, an unknown voice and no fallback, an empty text).
struct SpeechSamples {
    std::vector<int16_t> samples;
    int rate = 0;
};

// The eSpeak NG language a locale name stands for: "de_DE.UTF-8" -> "de-de", "en_GB" -> "en-gb",
// "pt_BR.utf8@euro" -> "pt-br"; "C", "POSIX" and an empty name -> "en".
std::string languageOfLocale(std::string_view locale);

// The locale that names the language of messages: LC_ALL, else LC_MESSAGES, else LANG.
std::string messagesLocale();

// Synthesizes `text` with the voice named `voice` (an eSpeak NG voice or language name, such as "de"
// or "en-gb"), or with the language of the user's locale when `voice` is empty. A voice eSpeak NG
// does not know falls back to the locale's language, and that to English.
SpeechSamples synthesizeSpeech(std::string_view text, std::string_view voice);

// Remembers `text` as the last spoken (state.lastSpeech, under textMutex) and, unless the sounds are
// muted, synthesizes it with state.speechVoice and plays it on a helper thread. Returns at once.
void speakAsync(AppState& state, std::string text);

}  // namespace rv
