// extra_ca.cpp — loading the extra CA and checking a chain against it (OpenSSL).
#include "service/extra_ca.h"

#include "service/region.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace extra_ca {
namespace {

using Store = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;
using Context = std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;
using Certs = std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)>;

// d2i_X509 advances `p` and returns null for bytes that are not one DER certificate, giving an
// empty Cert.
Cert from_der(const std::string& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    return Cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
}

}  // namespace

// X509_STORE_load_file reports success as 1; any other value means the file added nothing usable.
bool add_to(X509_STORE* store, const std::filesystem::path& file) {
    return X509_STORE_load_file(store, file.c_str()) == 1;
}

// The chain holds DER certificates, leaf first; with no extra CA file set for the region, or an
// empty chain, the answer is false.
bool trusts(const std::vector<std::string>& chain, const std::string& host) {
    const auto ca_file = region::extra_ca_file();
    if (!ca_file || chain.empty()) return false;

    // A fresh store holding only the extra CA, so the system's default roots play no part in this
    // check.
    Store store(X509_STORE_new(), X509_STORE_free);
    if (!store || !add_to(store.get(), *ca_file)) return false;
    Cert leaf = from_der(chain.front());
    Certs others(sk_X509_new_null(), [](STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); });
    if (!leaf || !others) return false;
    for (std::size_t i = 1; i < chain.size(); ++i) {
        // An intermediate that fails to parse is skipped, not an error; verification may then fail
        // for lack of it.
        if (Cert c = from_der(chain[i])) sk_X509_push(others.get(), c.release());
    }
    Context context(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), others.get()) != 1) return false;
    if (X509_verify_cert(context.get()) != 1) return false;
    // The host is tried as a DNS name and then as an IP literal, only after the chain has
    // verified.
    return X509_check_host(leaf.get(), host.c_str(), host.size(), 0, nullptr) == 1 ||
           X509_check_ip_asc(leaf.get(), host.c_str(), 0) == 1;
}

}  // namespace extra_ca
