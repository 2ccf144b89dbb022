#pragma once
// A certificate authority made fresh for each run of the fake service, and a server certificate
// it signs, so tests speak real TLS without any key kept in the repository.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace quenlo::fake {

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

struct TestCertificates {
  std::string ca_pem;  // what a client trusts
  X509Ptr server_cert;
  KeyPtr server_key;
};

// A server certificate for 127.0.0.1, localhost and the given host names, signed by a new CA.
// Throws std::runtime_error when OpenSSL refuses a step.
TestCertificates make_test_certificates(const std::vector<std::string>& host_names = {});

}  // namespace quenlo::fake
