// A screen's side of the messages: which topics it subscribes to and hears, and each call once.

#include "mqtt/received_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mqtt/call_message.h"
#include "mqtt/topics.h"

namespace rv {
namespace {

TEST(ScreenTopics, AreTheCallsOfThePrefixWithItsWildcards) {
    struct Case {
        const char* prefix;
        std::optional<std::vector<std::string>> filters;
    };
    // A prefix that ends in '#' already covers everything below it, and MQTT allows no level after
    // '#', so it stays a single filter instead of getting /call and /calls. The last three
    // prefixes are refused: one has '#' before its last level, the others have a wildcard that
    // shares a level with text.
    const Case cases[] = {
        {"ringvane", std::vector<std::string>{"ringvane/call", "ringvane/calls"}},
        {"ringvane/line 2", std::vector<std::string>{"ringvane/line 2/call", "ringvane/line 2/calls"}},
        {"ringvane/+", std::vector<std::string>{"ringvane/+/call", "ringvane/+/calls"}},
        {"+/+", std::vector<std::string>{"+/+/call", "+/+/calls"}},
        {"ringvane/#", std::vector<std::string>{"ringvane/#"}},
        {"#", std::vector<std::string>{"#"}},
        {"ringvane/#/home", std::nullopt},
        {"ring#", std::nullopt},
        {"ringvane/home+", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string why;
        // For a prefix that is accepted, why must stay empty; for a refused one it carries the
        // rule.
        EXPECT_EQ(screenFilters(c.prefix, why), c.filters) << c.prefix;
        EXPECT_EQ(why, c.filters
                           ? ""
                           : "'#' may only stand alone as its last level, and '+' only alone as a level")
            << c.prefix;
    }
}

TEST(ScreenTopics, OnlyTheCallsOfItsOwnFiltersAreHeard) {
    struct Case {
        const char* prefix;
        const char* topic;
        HeardTopic heard;
    };
    // A '+' stands for exactly one level, so ringvane/+ hears ringvane/home/call but not
    // ringvane/call. With '#' the broker sends every topic below the prefix, and the last level
    // has to sort them: call and calls are heard, while last_call and status are not. That level
    // is compared as a whole, or recall would pass for call.
    const Case cases[] = {
        {"ringvane", "ringvane/call", HeardTopic::Call},
        {"ringvane", "ringvane/calls", HeardTopic::CallList},
        {"ringvane", "ringvane/status", HeardTopic::Other},
        // A filter of an earlier prefix that the session on the broker still held.
        {"ringvane/office", "ringvane/home/call", HeardTopic::Other},
        {"ringvane/+", "ringvane/home/call", HeardTopic::Call},
        {"ringvane/+", "ringvane/call", HeardTopic::Other},
        {"ringvane/#", "ringvane/home/call", HeardTopic::Call},
        {"ringvane/#", "ringvane/call", HeardTopic::Call},
        {"ringvane/#", "ringvane/home/calls", HeardTopic::CallList},
        {"ringvane/#", "ringvane/home/last_call", HeardTopic::Other},
        {"ringvane/#", "ringvane/home/status", HeardTopic::Other},
        {"ringvane/#", "ringvane/home/recall", HeardTopic::Other},
        {"ringvane/#", "other/call", HeardTopic::Other},
    };
    for (const Case& c : cases) {
        std::string why;
        // The filters are dereferenced unchecked, so this table may hold only prefixes that
        // screenFilters accepts.
        EXPECT_EQ(heardTopic(c.topic, *screenFilters(c.prefix, why)), c.heard)
            << c.prefix << " " << c.topic;
    }
}

// The clock handed to take(), fixed so that a call's age does not depend on when the test runs.
const std::time_t kNow = 1797432002;  // 2026-12-16T14:40:02Z

// The JSON of one call as a publishing copy would send it. The time is written in UTC with its
// offset, so it reads back as rang whatever the time zone of the machine. By default the call
// rings at kNow and has age 0.
std::string call(const char* id, const char* number, std::time_t rang = kNow,
                 const char* line = "kitchen") {
    char time[32];
    std::tm tm{};
    ::gmtime_r(&rang, &tm);
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
    return callToJson({time, number, "", "", false, "kitchen", line, id});
}

// What a screen hands on of a series of messages: the numbers of the calls, "(missed)" after a call
// too old to ring.
std::string handedOn(ReceivedCalls& screen,
                     const std::vector<std::pair<std::string, std::string>>& messages,
                     std::string* refusals = nullptr) {
    std::string out;
    for (const auto& [topic, payload] : messages) {
        // Each message arrives at kNow, so only the time inside a call decides whether it is
        // missed.
        ReceivedCalls::Outcome o = screen.take(topic, payload, kNow);
        for (const CallRecord& c : o.calls) out += c.number + (c.missed ? "(missed)" : "") + " ";
        if (refusals && !o.refusal.empty()) *refusals += o.refusal + "\n";
    }
    return out;
}

TEST(ReceivedCalls, EachCallIsHandedOnOnceWhicheverWayItComes) {
    const std::string a = call("k:1", "5550001"), b = call("k:2", "5550002"), c = call("k:3", "5550003");
    const std::string noId =
        R"({"time":"t","number":"5550009","name":"","directory_name":"","blocked":false,"host":"x"})";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> messages;
        std::string handed;
    };
    // Both topics share one memory of ids. In the third case a comes by itself, the list then adds
    // only b and c, and the c that follows on rv/call brings nothing new. A call without an id is
    // still recognised when the same message comes again.
    const Case cases[] = {
        {"each once", {{"rv/call", a}, {"rv/call", b}}, "5550001 5550002 "},
        {"sent again by QoS 1", {{"rv/call", a}, {"rv/call", a}}, "5550001 "},
        {"a list after its calls",
         {{"rv/call", a}, {"rv/calls", callListToJson({a, b, c})}, {"rv/call", c}},
         "5550001 5550002 5550003 "},
        {"a list again at every connection",
         {{"rv/calls", callListToJson({a, b})},
          {"rv/calls", callListToJson({a, b})},
          {"rv/calls", callListToJson({a, b, c})}},
         "5550001 5550002 5550003 "},
        {"a retained message without an id, at every subscription",
         {{"rv/call", noId}, {"rv/call", noId}},
         "5550009 "},
        {"another topic", {{"rv/status", a}, {"other/call", b}}, ""},
    };
    for (const Case& cs : cases) {
        // A new screen with no ids taken, so that no case sees the calls of another. The 120 is
        // the age in seconds up to which a call still rings.
        ReceivedCalls screen({"rv/call", "rv/calls"}, 120, {});
        EXPECT_EQ(handedOn(screen, cs.messages), cs.handed) << cs.what;
    }
}

TEST(ReceivedCalls, TheIdsTakenAreKeptAcrossRunsAndOnlyTheNewestOnes) {
    ReceivedCalls first({"rv/call", "rv/calls"}, 120, {});
    // Two more calls than are kept: k:0 and k:1 are pushed out, which leaves k:2 as the oldest, at
    // the front, and the last one taken at the back.
    for (int i = 0; i < static_cast<int>(kSeenKept) + 2; ++i) {
        const std::string id = "k:" + std::to_string(i);
        first.take("rv/call", call(id.c_str(), "5"), kNow);
    }
    ASSERT_EQ(first.seen().size(), kSeenKept);
    EXPECT_EQ(first.seen().front(), "k:2");
    EXPECT_EQ(first.seen().back(), "k:" + std::to_string(kSeenKept + 1));

    // A screen started again hands on only what it did not take before (k:1 was pushed out).
    ReceivedCalls again({"rv/call", "rv/calls"}, 120, first.seen());
    // Here k:1 is handed on again because its id was forgotten, k:200 is held back, and k:999 is
    // new. This needs a kSeenKept from 199 to 997: with less, k:200 was not taken in the loop;
    // with more, k:999 was.
    EXPECT_EQ(
        handedOn(again, {{"rv/calls", callListToJson({call("k:1", "5550001"), call("k:200", "5550200"),
                                                      call("k:999", "5550999")})}}),
        "5550001 5550999 ");
}

TEST(ReceivedCalls, ACallThatRangTooLongAgoIsMissedAndKeepsItsRingTimeAndLine) {
    ReceivedCalls screen({"rv/call", "rv/calls"}, 120, {});
    const std::string noTime =
        R"({"time":"t","number":"5550004","name":"","directory_name":"","blocked":false,"host":"hall"})";
    // The limit itself still rings: an age of 120 s is not missed, 121 s is. A time 30 s ahead, as
    // from a host whose clock runs fast, is not missed, nor is a call whose time cannot be read.
    EXPECT_EQ(handedOn(screen, {{"rv/call", call("k:1", "5550001", kNow - 120)},
                                {"rv/call", call("k:2", "5550002", kNow - 121)},
                                {"rv/call", call("k:3", "5550003", kNow + 30)},
                                {"rv/call", noTime}}),
              "5550001 5550002(missed) 5550003 5550004 ");
    ReceivedCalls::Outcome o = ReceivedCalls({"rv/call"}, 120, {})
                                   .take("rv/call", call("k:9", "5", kNow - 3600, "Office"), kNow);
    ASSERT_EQ(o.calls.size(), 1u);
    // The call is an hour old, and rangAt must hold the time it rang, not the time it arrived.
    EXPECT_EQ(o.calls[0].rangAt, kNow - 3600);
    EXPECT_EQ(o.calls[0].line, "Office");
    // A call from a copy that names no line is the host's.
    o = ReceivedCalls({"rv/call"}, 120, {}).take("rv/call", noTime, kNow);
    ASSERT_EQ(o.calls.size(), 1u);
    EXPECT_EQ(o.calls[0].line, "hall");
}

TEST(ReceivedCalls, WhatIsNoCallIsRefusedWithItsReasonAndTheGoodCallsOfAListAreTaken) {
    ReceivedCalls screen({"rv/call", "rv/calls"}, 120, {});
    std::string refusals;
    // The 16385 spaces are one byte over the limit, and the reason names the length, not the
    // missing JSON. In the list only the second entry is bad: the calls on either side are handed
    // on, and the refusal counts entries from 1. The same RING that is refused on rv/call draws no
    // refusal on rv/status, a topic this screen does not hear.
    EXPECT_EQ(handedOn(screen,
                       {{"rv/call", "RING"},
                        {"rv/call", std::string(16385, ' ')},
                        {"rv/calls", R"({"a":1})"},
                        {"rv/calls", "[" + call("k:1", "5550001") + R"(,{"time":"t"},)" +
                                         call("k:2", "5550002") + "]"},
                        {"rv/status", "RING"}},
                       &refusals),
              "5550001 5550002 ");
    // Five messages give four lines, in the order in which they came.
    EXPECT_EQ(refusals,
              "it is no call (not JSON)\n"
              "it is no call (longer than 16384 bytes)\n"
              "it is no list of calls (not a JSON array)\n"
              "its call 2 is no call (no text \"number\")\n");
}

}  // namespace
}  // namespace rv
