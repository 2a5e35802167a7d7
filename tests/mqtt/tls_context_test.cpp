/*
 * Checks the wording a user gets when the broker's certificate or the TLS files in the settings
 * are refused. Two tests are plain tables over functions that build or cut strings:
 * certificateRefusal() turns a verification code into a sentence, and opensslReason() takes the
 * reason out of a log line. The third writes real PEM files with chosen contents and modes, passes
 * them to TlsContext::make() and compares both the result and the reason it hands back.
 */
#include "mqtt/tls_context.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <string>

#include "test_pki.h"
#include "test_support.h"

namespace rv {
namespace {

TEST(TlsContext, SaysWhyTheBrokersCertificateIsRefused) {
    struct Case {
        int code;
        // Picks whose certificate the sentence blames: for an expired one, true gives "its
        // certificate expired" and false "the certificate of a CA above it expired".
        bool own;
        const char* words;
    };
    // The host name appears in the two mismatch sentences and the date in the expired and
    // not-yet-valid ones. The revoked row shows the general form, which ends in OpenSSL's own text
    // for the code.
    const Case cases[] = {
        {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, true,
         "its certificate is not signed by a CA Ringvane trusts (MqttCaFile names the one to trust)"},
        {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, true,
         "its certificate is not signed by a CA Ringvane trusts (MqttCaFile names the one to trust)"},
        {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, false,
         "its certificate is not signed by a CA Ringvane trusts (MqttCaFile names the one to trust)"},
        {X509_V_ERR_HOSTNAME_MISMATCH, true, "its certificate is not made out to hub.lan"},
        {X509_V_ERR_IP_ADDRESS_MISMATCH, true, "its certificate is not made out to hub.lan"},
        {X509_V_ERR_CERT_HAS_EXPIRED, true, "its certificate expired on 2026-12-15"},
        {X509_V_ERR_CERT_HAS_EXPIRED, false, "the certificate of a CA above it expired on 2026-12-15"},
        {X509_V_ERR_CERT_NOT_YET_VALID, true, "its certificate is not valid before 2026-12-15"},
        {X509_V_ERR_CERT_REVOKED, true, "its certificate is refused: certificate revoked"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(certificateRefusal(c.code, "hub.lan", "2026-12-15", c.own), c.words) << c.code;
}

TEST(TlsContext, TakesTheReasonOutOfOpenSslsErrorLines) {
    // The reason is what follows the last colon, whether the function field before it is empty or
    // filled in. A line that is no OpenSSL error gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"OpenSSL Error[0]: error:0A000412:SSL routines::sslv3 alert bad certificate",
         "sslv3 alert bad certificate"},
        {"OpenSSL Error[0]: error:0A00010B:SSL routines::wrong version number", "wrong version number"},
        {"OpenSSL Error[1]: error:1408F10B:SSL routines:ssl3_get_record:wrong version number",
         "wrong version number"},
        {"Client x sending CONNECT", ""},
    };
    for (const auto& [line, reason] : cases) EXPECT_EQ(opensslReason(line), reason) << line;
}

// The files of the settings: each one that cannot serve is named with the reason.
TEST(TlsContext, NamesTheFileThatCannotBeUsed) {
    test::TempDir dir;
    test::TestPki pki;
    ASSERT_TRUE(pki.ok());
    // Serves twice, as a CA file without a certificate and as a key file without a key. Its mode
    // is set to 0600 before the loop, so the key row fails on the contents and not on the
    // permissions.
    test::writeFile("empty.pem", "no certificate here\n");
    // The key itself is the right one, so the mode 0644 is the one thing wrong with this file.
    test::writeFile("open.key", test::readFile(pki.file("client.key")));
    ::chmod("open.key", 0644);
    // Holds a matching pair, so read permission for the group alone (0640) must be enough for a
    // refusal.
    test::writeFile("both.pem",
                    test::readFile(pki.file("client.crt")) + test::readFile(pki.file("client.key")));
    ::chmod("both.pem", 0640);
    // Mode 0600 gets this file past the permission check, which leaves the missing key as the
    // reason reported.
    test::writeFile("cert-only.pem", test::readFile(pki.file("client.crt")));
    ::chmod("cert-only.pem", 0600);
    const std::string ca = pki.ca().string(), cert = pki.file("client.crt").string(),
                      key = pki.file("client.key").string();
    struct Case {
        const char* what;
        // In the order CA, certificate, key; an empty string leaves that setting out. The same
        // 0644 certificate passes with a separate key file but is refused without one, because it
        // is then expected to hold the key.
        TlsFiles files;
        std::string why;  // empty: the context is made
    };
    const Case cases[] = {
        {"the system's CAs", {}, ""},
        {"a CA file", {ca, "", ""}, ""},
        {"a client certificate and its key", {ca, cert, key}, ""},
        {"no such CA file",
         {"none.pem", "", ""},
         "MqttCaFile none.pem cannot be opened: No such file or directory"},
        {"a CA file without a certificate",
         {"empty.pem", "", ""},
         "MqttCaFile empty.pem holds no certificate"},
        {"a CA folder", {".", "", ""}, "MqttCaFile . is not a regular file"},
        {"a key without a certificate",
         {ca, "", key},
         "MqttKeyFile " + key + " is set without MqttCertFile"},
        {"a key others may read",
         {ca, cert, "open.key"},
         "MqttKeyFile open.key may be read by others (mode 0644)"},
        {"a certificate file that holds the key and others may read",
         {ca, "both.pem", ""},
         "MqttCertFile both.pem may be read by others (mode 0640)"},
        {"a certificate the key is to be in, readable by others",
         {ca, cert, ""},
         "MqttCertFile " + cert + " may be read by others (mode 0644)"},
        {"a certificate without a key",
         {ca, "cert-only.pem", ""},
         "MqttCertFile cert-only.pem holds no private key Ringvane can read (one with a passphrase is "
         "not taken)"},
        {"a key of another certificate",
         {ca, cert, pki.file("server.key").string()},
         "MqttKeyFile " + pki.file("server.key").string() +
             " holds a key that does not belong to the certificate"},
        {"a key file that holds no key",
         {ca, cert, "empty.pem"},
         "MqttKeyFile empty.pem holds no private key Ringvane can read (one with a passphrase is not "
         "taken)"},
    };
    ::chmod("empty.pem", 0600);
    for (const Case& c : cases) {
        // Starts with text so that the rows that succeed also prove make() empties the reason.
        std::string why = "before";
        std::unique_ptr<TlsContext> tls = TlsContext::make(c.files, "localhost", why);
        EXPECT_EQ(tls != nullptr, c.why.empty()) << c.what;
        EXPECT_EQ(why, c.why) << c.what;
    }
}

}  // namespace
}  // namespace rv
