#pragma once
// Certificates for the tests of mqtts://, made by the openssl command in a folder of their own: a
// test CA, another CA nobody here trusts, the broker's certificate for "localhost" signed by the
// test CA, one that expired yesterday, and a client's certificate. Keys are EC (fast to make) and
// readable by the user alone.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_support.h"

namespace rv::test {

class TestPki {
public:
    TestPki() {
        const std::string subjectAltName = "subjectAltName=DNS:localhost\n";
        writeFile(dir_.path() / "server.ext", subjectAltName);
        ok_ = makeCa("ca", "Ringvane Test CA") && makeCa("other-ca", "Somebody Else's CA") &&
              makeSigned("server", "localhost", "2", true) &&
              makeSigned("expired", "localhost", "-1", true) &&
              makeSigned("client", "ringvane-client", "2", false);
    }

    bool ok() const { return ok_; }
    std::filesystem::path file(const std::string& name) const { return dir_.path() / name; }
    std::filesystem::path ca() const { return file("ca.crt"); }
    std::filesystem::path otherCa() const { return file("other-ca.crt"); }

    // mosquitto's listener lines for a TLS listener with the certificate `name` ("server" or
    // "expired"); `clientCertificates`: it asks every client for a certificate of the test CA.
    std::string listener(const std::string& name, bool clientCertificates = false) const {
        std::string lines = "certfile " + file(name + ".crt").string() + "\nkeyfile " +
                            file(name + ".key").string() + "\n";
        if (clientCertificates) lines += "cafile " + ca().string() + "\nrequire_certificate true\n";
        return lines;
    }

private:
    bool run(const std::vector<std::string>& args) {
        ChildProcess p("/usr/bin/openssl", args,
                       ChildSetup{dir_.path(), {}, dir_.path() / "openssl.out", false});
        return p.waitForExit(std::chrono::seconds(20)) == 0;
    }
    std::vector<std::string> newKey(const std::string& name) {
        return {"-newkey", "ec",      "-pkeyopt",   "ec_paramgen_curve:prime256v1",
                "-nodes",  "-keyout", name + ".key"};
    }
    bool makeCa(const std::string& name, const std::string& cn) {
        std::vector<std::string> args{"req", "-x509"};
        for (const std::string& a : newKey(name)) args.push_back(a);
        args.insert(args.end(), {"-out", name + ".crt", "-days", "2", "-subj", "/CN=" + cn});
        return run(args) && ::chmod(file(name + ".key").c_str(), 0600) == 0;
    }
    bool makeSigned(const std::string& name, const std::string& cn, const std::string& days,
                    bool server) {
        std::vector<std::string> req{"req"};
        for (const std::string& a : newKey(name)) req.push_back(a);
        req.insert(req.end(), {"-out", name + ".csr", "-subj", "/CN=" + cn});
        std::vector<std::string> sign{"x509",        "-req",   "-in",    name + ".csr",     "-CA",
                                      "ca.crt",      "-CAkey", "ca.key", "-CAcreateserial", "-out",
                                      name + ".crt", "-days",  days};
        if (server) sign.insert(sign.end(), {"-extfile", "server.ext"});
        return run(req) && run(sign) && ::chmod(file(name + ".key").c_str(), 0600) == 0;
    }

    TempDir dir_{false};
    bool ok_ = false;
};

}  // namespace rv::test
