/*
 * Builds a throwaway certificate authority and a server certificate signed by it, with OpenSSL.
 * Each certificate goes through the same stages: make_cert() fills in the common fields,
 * add_extension() adds what sets a CA apart from a server, and sign() comes last because the
 * signature covers everything before it. check() turns a failed step into an exception, and the
 * owning pointers free keys and certificates on the way out. The CA's private key isn't returned,
 * so nothing more can be signed with it after the call.
 */
#include "fake_lyvo/test_ca.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace quenlo::fake {
namespace {

void check(bool ok, const char* step) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + step + " failed");
}

KeyPtr make_key() {
  KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  check(key != nullptr, "key generation");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Gives OpenSSL both certificates, because the "hash" value is worked out from the subject's
  // public key and "keyid" is read from the issuer.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  // X509_add_ext() stores a copy, so the extension made here must still be freed. The result is
  // kept in a variable so that the free happens before check() can throw.
  bool added = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  check(added, "adding an extension");
}

void set_random_serial(X509* cert) {
  BIGNUM* bn = BN_new();
  // 63 random bits leave the top bit of an eight-byte number clear, so the serial fits in eight
  // bytes and isn't negative.
  check(bn != nullptr && BN_rand(bn, 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial");
  // Writes into the certificate's own serial field, so the pointer returned isn't a new object to
  // free.
  ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  check(serial != nullptr, "serial");
}

// A certificate for key named cn; self-signed when issuer is null.
X509Ptr make_cert(EVP_PKEY* key, const char* cn, X509* issuer) {
  X509Ptr cert(X509_new());
  // The version field counts from zero: 2 means X.509 version 3, which extensions require.
  check(cert != nullptr && X509_set_version(cert.get(), 2) == 1, "certificate");
  set_random_serial(cert.get());
  // Starting an hour in the past allows for clocks that differ a little; the certificate then
  // lasts seven days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  check(X509_set_pubkey(cert.get(), key) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "issuer");
  // The order matters for a self-signed certificate: the authority identifier is copied from the
  // issuer's subject identifier, and here the issuer is the certificate itself. The public key has
  // to be set before both.
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  return cert;
}

void sign(X509* cert, EVP_PKEY* key) {
  check(X509_sign(cert, key, EVP_sha256()) > 0, "signing");
}

std::string to_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  check(bio != nullptr && PEM_write_bio_X509(bio, cert) == 1, "PEM");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  // The data pointer refers to memory owned by the BIO, so the text is copied before the BIO is
  // freed.
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  return pem;
}

}  // namespace

TestCertificates make_test_certificates(const std::vector<std::string>& host_names) {
  KeyPtr ca_key = make_key();
  X509Ptr ca = make_cert(ca_key.get(), "Quenlo Test CA", nullptr);
  add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  sign(ca.get(), ca_key.get());

  TestCertificates out;
  out.server_key = make_key();
  out.server_cert = make_cert(out.server_key.get(), "127.0.0.1", ca.get());
  std::string names = "IP:127.0.0.1,DNS:localhost";
  for (const auto& host : host_names) names += ",DNS:" + host;
  add_extension(out.server_cert.get(), ca.get(), NID_subject_alt_name, names);
  add_extension(out.server_cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(out.server_cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(out.server_cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  sign(out.server_cert.get(), ca_key.get());
  out.ca_pem = to_pem(ca.get());
  return out;
}

}  // namespace quenlo::fake
