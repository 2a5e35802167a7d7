/*
 * Builds the OpenSSL client context for a broker connection and puts its failures into words. make
 * loads the trusted CAs and, if set, this copy's certificate and key, then ties verification to
 * the broker's host. During a handshake two static callbacks find their TlsContext through the
 * context's app data and note the first reason in refusal_, which takeRefusal hands out and
 * empties. Two free functions at the end phrase verification codes and shorten OpenSSL log lines.
 */
#include "mqtt/tls_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <optional>
#include <utility>

#include "mqtt/password_file.h"

namespace rv {

namespace {

// Larger than any certificate file or key a broker setup uses; what is beyond it is not read.
constexpr std::size_t kLongestCertFile = 1 << 20;

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// The BIO reads the string's own memory without copying it, so text must outlive the BIO. The cast
// to int holds because the files are read with a limit of 1 MiB.
Bio memoryBio(const std::string& text) {
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// A key with a passphrase is not asked for one: it fails to load, and errlog.txt says so.
int noPassphrase(char*, int, int, void*) {
    // Without a callback, OpenSSL would prompt for the passphrase on the terminal and wait there.
    return 0;
}

std::string dateOf(const ASN1_TIME* t) {
    std::tm tm{};
    if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return "an unknown date";
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

// Loads `text` (PEM) into the context's trusted CAs; the number of certificates taken.
int addTrusted(SSL_CTX* ctx, const std::string& text) {
    Bio bio = memoryBio(text);
    // Reads every PEM block in the text; an entry without a certificate, such as a CRL, has a null
    // x509 and is skipped below. The store takes its own reference, so the whole stack can be
    // freed afterwards.
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr);
    if (infos == nullptr) return 0;
    int added = 0;
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509 != nullptr && X509_STORE_add_cert(store, info->x509) == 1) ++added;
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    return added;
}

// This copy's certificate (and the chain after it) and its key, from PEM texts.
bool useOwnCertificate(SSL_CTX* ctx, const std::string& cert, const std::string& key, std::string& why) {
    Bio certBio = memoryBio(cert);
    X509* own = PEM_read_bio_X509(certBio.get(), nullptr, noPassphrase, nullptr);
    if (own == nullptr || SSL_CTX_use_certificate(ctx, own) != 1) {
        X509_free(own);
        why = "holds no certificate";
        return false;
    }
    // The context holds its own reference by now, so this one is released.
    X509_free(own);
    // Goes on from where the first certificate ended until no more is found. add0 passes ownership
    // to the context, which is why chain is not freed here. The failed read that ends the loop
    // leaves an error in OpenSSL's queue, which make clears.
    while (X509* chain = PEM_read_bio_X509(certBio.get(), nullptr, noPassphrase, nullptr))
        SSL_CTX_add0_chain_cert(ctx, chain);
    // A new BIO starts at the beginning of the text, so a key in the same file is found whether it
    // stands before or after the certificates.
    Bio keyBio = memoryBio(key);
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(keyBio.get(), nullptr, noPassphrase, nullptr);
    if (pkey == nullptr) {
        why = "holds no private key Ringvane can read (one with a passphrase is not taken)";
        return false;
    }
    const bool used = SSL_CTX_use_PrivateKey(ctx, pkey) == 1 && SSL_CTX_check_private_key(ctx) == 1;
    EVP_PKEY_free(pkey);
    if (!used) why = "holds a key that does not belong to the certificate";
    return used;
}

}  // namespace

std::unique_ptr<TlsContext> TlsContext::make(const TlsFiles& files, const std::string& host,
                                             std::string& why) {
    // Must start empty: the CA check below takes any text in why as a failure.
    why.clear();
    std::unique_ptr<TlsContext> tls(new TlsContext());
    // From here the object owns the context, so each early return frees it through the destructor.
    tls->host_ = host;
    tls->ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX* ctx = tls->ctx_;
    if (ctx == nullptr) {
        why = "OpenSSL cannot make a TLS context";
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // The callbacks are static and get back to this object through this raw pointer, so it must
    // outlive every SSL made from the context. Moving the unique_ptr is harmless, since the object
    // keeps its address.
    SSL_CTX_set_app_data(ctx, tls.get());

    if (files.caFile.empty()) {
        SSL_CTX_load_verify_locations(ctx, nullptr, files.caPath.c_str());
    } else {
        std::optional<std::string> ca =
            readSmallFile(files.caFile.c_str(), false, kLongestCertFile, why);
        if (ca && addTrusted(ctx, *ca) == 0) why = "holds no certificate";
        // Either the file could not be read, and readSmallFile filled why, or it was read and gave
        // no certificate.
        if (!ca || !why.empty()) {
            why = "MqttCaFile " + files.caFile + " " + why;
            return nullptr;
        }
    }

    if (files.certFile.empty() && !files.keyFile.empty()) {
        why = "MqttKeyFile " + files.keyFile + " is set without MqttCertFile";
        return nullptr;
    }
    if (!files.certFile.empty()) {
        // A certificate is no secret, but a file that holds the key too is.
        const bool keyInside = files.keyFile.empty();
        std::optional<std::string> cert =
            readSmallFile(files.certFile.c_str(), keyInside, kLongestCertFile, why);
        if (!cert) {
            why = "MqttCertFile " + files.certFile + " " + why;
            return nullptr;
        }
        // With the key inside the certificate file, the same text serves for both; it has passed
        // the secret checks already.
        std::optional<std::string> key =
            keyInside ? cert : readSmallFile(files.keyFile.c_str(), true, kLongestCertFile, why);
        if (!key) {
            why = "MqttKeyFile " + files.keyFile + " " + why;
            return nullptr;
        }
        if (!useOwnCertificate(ctx, *cert, *key, why)) {
            // Decides which setting the message names: the key file is blamed only when it is a
            // separate file and the certificate itself loaded.
            const bool certAtFault = why == "holds no certificate" || keyInside;
            why = (certAtFault ? "MqttCertFile " + files.certFile : "MqttKeyFile " + files.keyFile) +
                  " " + why;
            ERR_clear_error();
            return nullptr;
        }
    }

    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &TlsContext::verify);
    SSL_CTX_set_info_callback(ctx, &TlsContext::alert);
    // OpenSSL's error queue belongs to the thread, and entries left from the set-up could be taken
    // for errors of the later connection.
    ERR_clear_error();
    return tls;
}

TlsContext::~TlsContext() {
    SSL_CTX_free(ctx_);
}

std::string TlsContext::takeRefusal() {
    // Emptying it matters: verify and alert write only while refusal_ is empty, so an old reason
    // would hide that of the next attempt.
    return std::exchange(refusal_, std::string());
}

// Called for each verification step. It only records why a step failed and returns ok unchanged,
// so a failure still ends the handshake.
int TlsContext::verify(int ok, X509_STORE_CTX* store) {
    if (ok == 1) return ok;
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = ssl ? static_cast<TlsContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
    if (self == nullptr || !self->refusal_.empty()) return ok;
    const int code = X509_STORE_CTX_get_error(store);
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    std::string date;
    if (code == X509_V_ERR_CERT_HAS_EXPIRED && cert) date = dateOf(X509_get0_notAfter(cert));
    if (code == X509_V_ERR_CERT_NOT_YET_VALID && cert) date = dateOf(X509_get0_notBefore(cert));
    // Depth 0 is the broker's own certificate; higher depths are the CAs above it.
    self->refusal_ =
        certificateRefusal(code, self->host_, date, X509_STORE_CTX_get_error_depth(store) == 0);
    return ok;
}

// Called for many handshake events, of which only received fatal alerts count. The value carries
// the level in its high byte and the description in the low one: 0x0274 is level 2, fatal, with
// description 116.
void TlsContext::alert(const SSL* ssl, int where, int value) {
    // A fatal alert the broker sent: it refused this copy (no certificate, or one it does not trust).
    if ((where & SSL_CB_READ_ALERT) == 0 || std::string_view(SSL_alert_type_string(value)) != "F")
        return;
    auto* self = static_cast<TlsContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    if (self == nullptr || !self->refusal_.empty()) return;
    // OpenSSL 3.0 has no words for TLS 1.3's "certificate required" (116).
    const int description = value & 0xff;
    self->refusal_ = std::string("the broker ended the TLS handshake: ") +
                     (description == 116 ? "certificate required" : SSL_alert_desc_string_long(value));
}

// The date is used only for the expired and not-yet-valid codes. The host mismatch always speaks
// of the broker's own certificate, as names are checked against that one alone.
std::string certificateRefusal(int code, std::string_view host, std::string_view date, bool ownCert) {
    const std::string whose = ownCert ? "its certificate" : "the certificate of a CA above it";
    switch (code) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
        return "its certificate is not signed by a CA Ringvane trusts (MqttCaFile names the one to "
               "trust)";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return "its certificate is not made out to " + std::string(host);
    case X509_V_ERR_CERT_HAS_EXPIRED: return whose + " expired on " + std::string(date);
    case X509_V_ERR_CERT_NOT_YET_VALID: return whose + " is not valid before " + std::string(date);
    default: return whose + " is refused: " + X509_verify_cert_error_string(code);
    }
}

// Keeps the reason at the end of the line: "OpenSSL Error[0]: error:0A000086:SSL
// routines::certificate verify failed" gives "certificate verify failed". Without a "::" the text
// after the last colon is taken; a line with another beginning gives an empty string.
std::string opensslReason(std::string_view logLine) {
    if (!logLine.starts_with("OpenSSL Error")) return "";
    const std::size_t at = logLine.rfind("::");
    if (at != std::string_view::npos) return std::string(logLine.substr(at + 2));
    const std::size_t colon = logLine.rfind(':');
    return std::string(colon == std::string_view::npos ? logLine : logLine.substr(colon + 1));
}

}  // namespace rv
