#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace rv {
namespace {

// The offset follows the zone in force, summer time included, written +hh:mm as ISO 8601 has it.
TEST(IsoLocalTime, CarriesTheZonesOffset) {
    struct Case {
        const char* zone;
        std::time_t when;
        const char* text;
    };
    const Case cases[] = {
        {"UTC", 819036187, "1995-12-15T14:03:07+00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 819036187, "1995-12-15T15:03:07+01:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 803210587, "1995-06-15T12:03:07+02:00"},
        {"NST3:30NDT,M3.2.0,M11.1.0", 819036187, "1995-12-15T10:33:07-03:30"},
        {"<+0545>-5:45", 819036187, "1995-12-15T19:48:07+05:45"},
    };
    const char* before = std::getenv("TZ");
    const std::string saved = before ? before : "";
    for (const Case& c : cases) {
        ::setenv("TZ", c.zone, 1);
        EXPECT_EQ(isoLocalTime(c.when), c.text) << c.zone;
    }
    if (before) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
}

}  // namespace
}  // namespace rv
