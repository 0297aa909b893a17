// extra_ca.h — the one extra CA that test and demo builds trust for the local
// stand-in of the service (VEXA_EXTRA_CA; see region::extra_ca_file). The API
// client adds it to its TLS store; the `web` window checks a certificate that
// the web engine refused against it. Release builds have no extra CA.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

typedef struct x509_store_st X509_STORE;

namespace extra_ca {

// Adds the certificates of `file` to `store`; false when the file cannot be read.
bool add_to(X509_STORE* store, const std::filesystem::path& file);

// True when `chain` (DER, the server's certificate first) leads to the extra CA
// and the server's certificate names `host` (a name or an IP address); false
// when there is no extra CA.
bool trusts(const std::vector<std::string>& chain, const std::string& host);

}  // namespace extra_ca
