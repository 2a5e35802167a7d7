#pragma once
// The TLS side of an mqtts:// link: an OpenSSL context that trusts the CA the settings name (or the
// system's), checks that the broker's certificate is made out to the host in the URL, and shows this
// copy's own certificate when one is set; and the broker's failed check in words.
//
// libmosquitto makes the TLS connection with this context as it is (none of its own defaults). The
// context's check of the broker's certificate keeps the first failure it saw, so that errlog.txt can
// say "its certificate expired on 2026-12-15" rather than "A TLS error occurred."

#include <memory>
#include <string>
#include <string_view>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_store_ctx_st X509_STORE_CTX;
typedef struct ssl_st SSL;

namespace rv {

struct TlsFiles {
    std::string caFile;    // empty: the CAs of caPath
    std::string certFile;  // empty: no client certificate
    std::string keyFile;   // empty: the key is in certFile
    std::string caPath = "/etc/ssl/certs";
};

class TlsContext {
public:
    // The context for a broker called `host` (a name or an IP address). Null, with `why` in one
    // phrase naming the file at fault, when a file cannot be read or used.
    static std::unique_ptr<TlsContext> make(const TlsFiles& files, const std::string& host,
                                            std::string& why);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    SSL_CTX* get() const { return ctx_; }

    // Why the last handshake failed, in words: the broker's certificate refused ("its certificate is
    // not made out to hub.lan"), or this copy refused by the broker's alert ("the broker ended the
    // TLS handshake: certificate required"); empty when neither happened. Forgets it.
    std::string takeRefusal();

private:
    TlsContext() = default;
    static int verify(int ok, X509_STORE_CTX* store);
    static void alert(const SSL* ssl, int where, int value);

    SSL_CTX* ctx_ = nullptr;
    std::string host_;
    std::string refusal_;
};

// The words for the X509_V_ERR_ code `code` of a certificate the broker called `host` showed;
// `date` is the certificate's end (expired) or start (not yet valid), as YYYY-MM-DD. `ownCert`:
// the broker's own certificate, not one of the CAs above it.
std::string certificateRefusal(int code, std::string_view host, std::string_view date, bool ownCert);

// The reason in an OpenSSL error line libmosquitto logs ("OpenSSL Error[0]: error:0A000412:SSL
// routines::sslv3 alert bad certificate" gives "sslv3 alert bad certificate"); empty for other lines.
std::string opensslReason(std::string_view logLine);

}  // namespace rv
