/*
 * Creates a short-lived CA and a server certificate signed by it, all in memory, and loads the
 * result into a TLS context. makeTlsMaterial generates a key for each, lets newCert fill the
 * fields, adds the extensions, signs and encodes to PEM; useTlsMaterial installs the server's
 * part. The CA's private key is not part of the result, so it is gone once makeTlsMaterial
 * returns.
 */
#include "tls_material.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace ostrel::sim {

namespace {

// Turns an OpenSSL free function into a deleter without state, so that the early error returns
// below release what was created.
template <auto Fn>
struct Deleter {
  template <class T>
  void operator()(T* p) const { Fn(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;

constexpr long kValidSeconds = 30L * 24 * 3600;

Error sslError(const char* what) { return errorf("tls: {} failed", what); }

bool addExt(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context tells OpenSSL which certificates the values "hash" and "keyid" are computed from.
  // For the self-signed CA, issuer and subject are the same.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
  X509_EXTENSION_free(ext);
  return ok;
}

// Fills in a certificate but leaves it unsigned, so the caller can still add extensions. A null
// issuer makes the certificate its own issuer.
Result<CertPtr> newCert(EVP_PKEY* key, const char* commonName, X509* issuer) {
  CertPtr cert(X509_new());
  if (!cert) return sslError("X509_new");
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7F;  // positive
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  bool ok = X509_set_version(cert.get(), 2) == 1 && bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Validity begins an hour in the past, so a client whose clock runs slightly behind still
  // accepts the certificate; it ends 30 days from now.
  ok = ok && X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) && 
       X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidSeconds);
  X509_NAME* name = X509_get_subject_name(cert.get());
  ok = ok && X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>("ostrel-sim"), -1, -1, 0) == 1;
  ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) == 1;
  // Comes after the name entries because the name is copied: a self-issued certificate set earlier
  // would get an incomplete issuer.
  ok = ok && X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name) == 1;
  ok = ok && X509_set_pubkey(cert.get(), key) == 1;
  if (!ok) return sslError("certificate fields");
  return cert;
}

// Encodes the certificate if one is given, otherwise the key, which is written without encryption
// as no cipher is passed.
Result<std::string> pem(X509* cert, EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  const bool ok = cert ? PEM_write_bio_X509(bio.get(), cert) == 1
                       : PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  if (!ok) return sslError("PEM encoding");
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  // The data belongs to the BIO, so it is copied out before the BIO is freed on return.
  return std::string(data, static_cast<size_t>(n));
}

}  // namespace

Result<TlsMaterial> makeTlsMaterial(const std::vector<std::string>& ips) {
  KeyPtr caKey(EVP_EC_gen("P-256"));
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!caKey || !key) return sslError("key generation");

  OSTREL_TRY(CertPtr ca, newCert(caKey.get(), "ostrel-sim test CA", nullptr));
  // Signing comes last because the signature covers the extensions. The subject key identifier is
  // needed later: the server certificate's "keyid" is taken from it.
  bool ok = addExt(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") &&
            addExt(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") &&
            addExt(ca.get(), ca.get(), NID_subject_key_identifier, "hash") &&
            X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0;
  if (!ok) return sslError("CA certificate");

  OSTREL_TRY(CertPtr cert, newCert(key.get(), "localhost", ca.get()));
  // Each address also as a DNS name: curl over Schannel (the Windows
  // program) matches an address in the URL against DNS names only.
  std::string san = "DNS:localhost";
  for (const auto& ip : ips) san += ",IP:" + ip + ",DNS:" + ip;
  ok = addExt(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") &&
       addExt(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
       addExt(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth") &&
       addExt(cert.get(), ca.get(), NID_subject_alt_name, san) &&
       addExt(cert.get(), ca.get(), NID_authority_key_identifier, "keyid") &&
       X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0;
  if (!ok) return sslError("server certificate");

  TlsMaterial m;
  OSTREL_TRY(m.caPem, pem(ca.get(), nullptr));
  OSTREL_TRY(m.certPem, pem(cert.get(), nullptr));
  OSTREL_TRY(m.keyPem, pem(nullptr, key.get()));
  return m;
}

Result<void> useTlsMaterial(boost::asio::ssl::context& ctx, const TlsMaterial& m) {
  boost::system::error_code ec;
  // Switches off everything older than TLS 1.2. Each later step runs only if the one before it
  // left no error.
  ctx.set_options(boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::no_sslv2 |
                      boost::asio::ssl::context::no_sslv3 | boost::asio::ssl::context::no_tlsv1 |
                      boost::asio::ssl::context::no_tlsv1_1,
                  ec);
  // The server certificate has to come first: OpenSSL takes the first one as the server's own and
  // the rest as its chain.
  if (!ec) ctx.use_certificate_chain(boost::asio::buffer(m.certPem + m.caPem), ec);
  if (!ec) ctx.use_private_key(boost::asio::buffer(m.keyPem), boost::asio::ssl::context::pem, ec);
  if (ec) return errorf("tls: {}", ec.message());
  return {};
}

}  // namespace ostrel::sim
