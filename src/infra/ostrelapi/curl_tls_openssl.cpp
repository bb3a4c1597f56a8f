// Extra trusted CAs on top of the system roots, through libcurl's OpenSSL
// context callback.
#include "infra/ostrelapi/curl_tls.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

namespace ostrel::infra::ostrelapi {
namespace {

// libcurl calls this with the connection's SSL_CTX before the handshake. Adding to the context's
// own store keeps the roots already in it.
CURLcode onSSLContext(CURL*, void* sslctx, void* user) {
  const auto* file = static_cast<const std::string*>(user);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(file->c_str(), "r"), BIO_free);
  if (!bio) return CURLE_SSL_CACERT_BADFILE;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
  int added = 0;
  // Reading stops at the end of the file or at the first unreadable block; certificates read
  // before that stay added.
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    // The store holds its own reference, so this one is released whether or not the add succeeded.
    X509_free(cert);
  }
  // A file that yields no certificate fails the transfer instead of being ignored.
  return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

void trustExtraCA(CURL* curl, const std::string& caFile) {
  if (caFile.empty()) return;
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, onSSLContext);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, const_cast<std::string*>(&caFile));
}

}  // namespace ostrel::infra::ostrelapi
