// libFuzzer target: one message received on the calls topic, and the same bytes as a broker URL.
//
// A copy without a modem announces what arrives on <prefix>/call, from any client the broker lets
// publish there; callFromJson is the one place those bytes are judged. The broker URL comes from
// SETUP.INI and may hold a login the user typed there by mistake, which errlog.txt must never show.
//
// Checked: a call accepted holds no line break in any text (each call is one line of log.txt), and
// written out again it reads back the same; a URL with an '@' is never accepted, and what errlog.txt
// would show of it keeps at most the one '@' before the host.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "mqtt/call_message.h"

namespace {

using rv::fuzz::require;

bool oneLine(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::string why;
    const std::optional<rv::CallRecord> call = rv::callFromJson(bytes, why);
    require(call.has_value() == why.empty(), "a refused message says why, an accepted one does not");
    if (call) {
        require(oneLine(call->time) && oneLine(call->number) && oneLine(call->name) && oneLine(call->directoryName) &&
                    oneLine(call->host),
                "an accepted call holds no line break");
        std::string again;
        require(rv::callFromJson(rv::callToJson(*call), again) == call, "a call written out reads back the same");
    }

    std::string urlWhy;
    if (rv::parseBrokerUrl(bytes, urlWhy))
        require(bytes.find('@') == std::string_view::npos, "a URL with a login is never used");
    const std::string shown = rv::urlWithoutLogin(bytes);
    require(shown.find('@') == shown.rfind('@'), "errlog.txt shows no login of a URL");
    return 0;
}
