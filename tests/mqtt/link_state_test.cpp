/*
 * Pins the text in which a link's state is kept between runs, and the form of a new client id.
 * Each entry of the state is one line, made of a key, a space and the value, and reading the text
 * back must give an equal state. The reader skips lines it cannot use instead of failing as a
 * whole.
 */
#include "mqtt/link_state.h"

#include <gtest/gtest.h>

#include <string>

namespace rv {
namespace {

TEST(LinkState, ComesBackAsItWasWritten) {
    LinkState s;
    s.clientId = "ringvane-kitchen-5f0c1a2b";
    s.subscribed = {"ringvane/line 2/call", "ringvane/line 2/calls"};
    s.retained = {"homeassistant/sensor/rv_pc/last_caller/config", "rv/status"};
    s.seen = {"a:1", "text-00ff00ff00ff00ff"};
    s.recent = {R"({"time":"t","number":"5","name":"A B"})"};
    const std::string text = linkStateText(s);
    EXPECT_EQ(text,
              "client-id ringvane-kitchen-5f0c1a2b\n"
              "subscribed ringvane/line 2/call\n"
              "subscribed ringvane/line 2/calls\n"
              "retained homeassistant/sensor/rv_pc/last_caller/config\n"
              "retained rv/status\n"
              "seen a:1\n"
              "seen text-00ff00ff00ff00ff\n"
              "recent {\"time\":\"t\",\"number\":\"5\",\"name\":\"A B\"}\n");
    EXPECT_EQ(parseLinkState(text), s);
    EXPECT_EQ(parseLinkState(""), LinkState{});
}

TEST(LinkState, LinesItDoesNotKnowOrCannotUseAreDropped) {
    LinkState expected;
    expected.clientId = "id-2";
    expected.seen = {"a:1"};
    // Of two client-id lines the later one holds. A seen with no value, with or without its space,
    // adds no entry, and the last line counts although no newline ends it.
    EXPECT_EQ(parseLinkState(
                  "future-key x\nnonsense\n\nseen\nseen \nclient-id id-1\nclient-id id-2\nseen a:1"),
              expected);
}

TEST(ClientId, IsPlainAsciiWithTheHostAndEightHexDigits) {
    // The two UTF-8 bytes of the u with dots become two hyphens, and the long name is cut after 32
    // characters, here just behind a hyphen. The k\xC3\xBC literal is split because the escape
    // would otherwise take in the c of che.
    const std::pair<std::pair<const char*, uint32_t>, const char*> cases[] = {
        {{"kitchen", 0x5f0c1a2bu}, "ringvane-kitchen-5f0c1a2b"},
        {{"raspberrypi", 0}, "ringvane-raspberrypi-00000000"},
        {{"Desk PC.lan", 0xffffffffu}, "ringvane-Desk-PC.lan-ffffffff"},
        {{"k\xC3\xBC"
          "che",
          1},
         "ringvane-k--che-00000001"},
        {{"a-very-long-host-name-that-goes-on-and-on", 2},
         "ringvane-a-very-long-host-name-that-goes--00000002"},
        {{"", 3}, "ringvane--00000003"},
    };
    for (const auto& [in, id] : cases) EXPECT_EQ(newClientId(in.first, in.second), id) << in.first;
}

}  // namespace
}  // namespace rv
