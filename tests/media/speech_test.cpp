// The voice eSpeak NG speaks in, picked from the user's locale.

#include "media/speech.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

TEST(SpeechVoice, ALocaleNamesItsLanguage) {
    struct Case {
        const char* locale;
        const char* language;
    } cases[] = {
        {"de_DE.UTF-8", "de-de"}, {"en_GB", "en-gb"}, {"pt_BR.utf8@euro", "pt-br"}, {"fr", "fr"},
        {"C", "en"}, {"POSIX", "en"}, {"C.UTF-8", "en"}, {"", "en"},
    };
    for (const Case& c : cases) EXPECT_EQ(languageOfLocale(c.locale), c.language) << c.locale;
}

}  // namespace
}  // namespace rv
