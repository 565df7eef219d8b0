#pragma once
// Certificates made at run time for the https forum: a test authority the
// tool is handed, and the kinds of certificate a forum may present (issued
// by it, self-signed, expired, for another name). Keys are P-256: quick to make.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace testcerts {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// A certificate and its key, both PEM.
struct Issued {
    std::string certificatePem;
    std::string keyPem;
};

inline Key newKey()
{
    Key key(EVP_EC_gen("P-256"));
    if (!key)
        throw std::runtime_error("no key");
    return key;
}

inline std::string pemOf(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(size));
    BIO_free(bio);
    return pem;
}

inline std::string pemOf(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(size));
    BIO_free(bio);
    return pem;
}

inline void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("bad extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// What one certificate says; validity in seconds from now.
struct Subject {
    std::string commonName;
    std::string altNames; // "IP:127.0.0.1", "DNS:forum.example.net"; empty for an authority
    long fromSeconds = -3600;
    long toSeconds = 30L * 24 * 3600;
    bool authority = false;
};

inline Cert make(const Subject& s, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey)
{
    static long serial = 1;
    Cert cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), s.fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), s.toSeconds);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Qinghe Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(s.commonName.c_str()),
                               -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (s.authority) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
        if (!s.altNames.empty())
            addExtension(cert.get(), signer, NID_subject_alt_name, s.altNames.c_str());
    }
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (!X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()))
        throw std::runtime_error("not signed");
    return cert;
}

// A certificate authority of the test's own, handed to the tool as trusted.
class Authority {
public:
    Authority() : key_(newKey())
    {
        cert_ = make({"Qinghe Test CA", "", -3600, 30L * 24 * 3600, true}, key_.get(), nullptr, nullptr);
    }
    std::string pem() const { return pemOf(cert_.get()); }
    Issued issue(const Subject& s) const
    {
        Key key = newKey();
        Cert cert = make(s, key.get(), cert_.get(), key_.get());
        return {pemOf(cert.get()), pemOf(key.get())};
    }

private:
    Key key_;
    Cert cert_;
};

inline Issued selfSigned(const Subject& s)
{
    Key key = newKey();
    Cert cert = make(s, key.get(), nullptr, nullptr);
    return {pemOf(cert.get()), pemOf(key.get())};
}

// "AB:CD:…": the SHA-256 of the certificate's DER, as a browser shows it.
inline std::string fingerprintOf(const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Cert cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!cert || !X509_digest(cert.get(), EVP_sha256(), digest, &size))
        return {};
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        if (i)
            out += ':';
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// The loopback forum's own name.
inline Subject forLoopback(long fromSeconds = -3600, long toSeconds = 30L * 24 * 3600)
{
    return {"127.0.0.1", "IP:127.0.0.1", fromSeconds, toSeconds, false};
}

} // namespace testcerts
