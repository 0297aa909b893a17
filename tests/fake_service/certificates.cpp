// certificates.cpp — a throw-away CA and a server certificate for 127.0.0.1.
//
// A separate CA (rather than one self-signed leaf) keeps the chain the shape
// that both libcurl and the browser engine expect from a real site.
#include "fake_service.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace fake {
namespace {

template <class T, void (*F)(T*)>
struct Deleter {
    void operator()(T* p) const { F(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* step) {
    if (!ok) throw std::runtime_error(std::string("fake service certificates: ") + step);
}

Key new_key() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Cert new_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key) {
    Cert cert(X509_new());
    check(cert != nullptr, "certificate");
    // Version value 2 means X.509 v3, the version that can carry the extensions added below.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 128-bit random serial positive when it is read as a signed
    // DER integer; for example, a first byte of 0xC3 becomes 0x43.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // The validity window opens one hour in the past, so a verifier whose clock lags by up to an
    // hour still accepts the certificate. It closes 30 days ahead, which is 2,592,000 seconds.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("VEXA fake service"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    // With no issuer, the certificate names itself as issuer and is self-signed. Otherwise the
    // issuer name is copied from the CA subject, which is the name chain building matches on.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert.get();
    // The subject key identifier goes on both certificates. For a leaf, the authority key
    // identifier at the next step is taken from the issuer's own identifier, so the CA must
    // already be fully built.
    add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer) {
        add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    } else {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // The certificate is signed with issuer_key when one is given, otherwise with its own key.
    // Callers pass issuer and issuer_key together, so a leaf is always signed by the CA.
    check(X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing");
    return cert;
}

// The bytes are copied into a std::string before the BIO is freed, because data points into the
// BIO's own buffer.
std::string pem_of(int (*write)(BIO*, const X509*), X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    check(write(bio.get(), cert) == 1, "writing PEM");
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace

Certificates make_certificates() {
    Key ca_key = new_key();
    // The CA is built first because the leaf's issuer name, authority key identifier and signature
    // all come from it.
    Cert ca = new_cert(ca_key.get(), "VEXA fake service CA", nullptr, nullptr);
    Key key = new_key();
    Cert leaf = new_cert(key.get(), "127.0.0.1", ca.get(), ca_key.get());

    Certificates out;
    out.ca_pem = pem_of(PEM_write_bio_X509, ca.get());
    out.cert_pem = pem_of(PEM_write_bio_X509, leaf.get());
    // The leaf's private key goes through the same memory-BIO route inline, because its writer's
    // signature does not fit pem_of. The null cipher arguments leave the key unencrypted. The CA
    // key is never exported and is dropped on return.
    Bio bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing the key");
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    out.key_pem.assign(data, static_cast<std::size_t>(n));
    return out;
}

}  // namespace fake
