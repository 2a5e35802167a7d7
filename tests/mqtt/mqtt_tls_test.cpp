// mqtts:// to real mosquitto brokers with TLS listeners, certificates made by the test: what connects,
// and the errlog line for each way the check of the broker (or of this copy) fails.

#include "mqtt/mqtt_link.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "mosquitto_broker.h"
#include "mqtt/link_test_support.h"
#include "test_pki.h"
#include "test_support.h"

namespace rv {
namespace {

using test::Broker;
using test::readFile;
using test::waitUntil;
using test::withoutStamps;

// The day in UTC as YYYY-MM-DD, the form in which the errlog line is expected to name a
// certificate's end. Local time could give the neighbouring day.
std::string utcDate(std::time_t t) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

TEST(MqttTls, ConnectsOnlyToABrokerWhoseCertificateHoldsAndSaysWhyNot) {
    const std::string yesterday = utcDate(std::time(nullptr) - 86400);
    test::TestPki pki;
    ASSERT_TRUE(pki.ok());
    // The brokers serve the whole table, and plain takes part in several cases, so its log grows
    // from one case to the next. Only asking is set up with client certificates.
    Broker plain("allow_anonymous true\n" + pki.listener("server"));
    Broker expired("allow_anonymous true\n" + pki.listener("expired"));
    Broker asking("allow_anonymous true\n" + pki.listener("server", /*clientCertificates=*/true));
    for (const Broker* b : {&plain, &expired, &asking}) ASSERT_TRUE(b->ready()) << b->log();

    struct Case {
        const char* what;
        const Broker& broker;
        const char* host;
        TlsFiles files;
        std::string failure;  // empty: it connects
    };
    const std::string ca = pki.ca().string();
    const std::string cert = pki.file("client.crt").string(), key = pki.file("client.key").string();
    const Case cases[] = {
        {"trusted", plain, "localhost", {ca, "", ""}, ""},
        {"trusted, with a certificate of its own", asking, "localhost", {ca, cert, key}, ""},
        {"an unknown CA",
         plain,
         "localhost",
         {pki.otherCa().string(), "", ""},
         "its certificate is not signed by a CA Ringvane trusts (MqttCaFile names the one to trust)"},
        {"only the system's CAs",
         plain,
         "localhost",
         {},
         "its certificate is not signed by a CA Ringvane trusts (MqttCaFile names the one to trust)"},
        {"another host name",
         plain,
         "127.0.0.1",
         {ca, "", ""},
         "its certificate is not made out to 127.0.0.1"},
        {"an expired certificate",
         expired,
         "localhost",
         {ca, "", ""},
         "its certificate expired on " + yesterday},
        {"a key others may read",
         plain,
         "localhost",
         {ca, cert, cert},
         "TLS cannot be set up: MqttKeyFile " + cert + " may be read by others (mode 0644)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A directory for each case keeps the errlog.txt lines of earlier cases out of the
        // comparisons below. Declared ahead of the link, it also outlives it.
        test::TempDir dir;
        MqttSettings s;
        s.url = "mqtts://" + std::string(c.host) + ":" + std::to_string(c.broker.port());
        s.broker = {c.host, c.broker.port(), true};
        s.prefix = "rv";
        s.host = "pc";
        // A fixed id gives the broker's log a text to search for, "as tls-test".
        s.clientId = "tls-test";
        s.retryMaxMs = 1000;
        s.tls = c.files;
        // Searches of the log start here. The first case already left "as tls-test" in plain's
        // log, and without this offset the later cases on plain would find that old connection and
        // fail.
        const std::size_t before = c.broker.log().size();
        MqttLink link(s, {});
        ASSERT_TRUE(link.start());
        if (c.failure.empty()) {
            EXPECT_TRUE(waitUntil(test::kBrokerPatience, [&] {
                return c.broker.log().find("as tls-test", before) != std::string::npos;
            })) << c.broker.log();
            EXPECT_EQ(readFile("errlog.txt"), "");
        } else {
            // A failure shows first as a line in errlog.txt, so the test waits for that and then
            // compares the whole file, which must hold this one line and nothing else.
            ASSERT_TRUE(
                waitUntil(test::kBrokerPatience, [] { return !readFile("errlog.txt").empty(); }));
            EXPECT_EQ(withoutStamps(readFile("errlog.txt")),
                      "MQTT broker " + s.url + " cannot be reached: " + c.failure +
                          ". Ringvane tries again, at least every 1 s, and keeps the calls for it "
                          "meanwhile\n");
            // The errlog line alone would not prove that the link stayed out; the broker must not
            // have logged this client as connected either.
            EXPECT_EQ(c.broker.log().find("as tls-test", before), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace rv
