// The certificate authorities that TLS connections are verified against,
// read from the system's CA bundle once and shared by every call until the
// bundle changes. Reading a bundle of some 150 certificates took about
// 28 ms, on every call, before its first byte was sent.
#pragma once

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vorlane {

using SharedX509Store = std::shared_ptr<X509_STORE>;

// One bundle file (and a folder of hashed certificates, where one is set),
// read again when the file's identity, size or time of change moves.
class TrustStoreCache {
 public:
  // The store of `file` and `folder` (empty: none), or null when the file
  // cannot be read or holds no certificate.
  SharedX509Store get(const std::string& file, const std::string& folder);

 private:
  struct Stamp {
    std::string file, folder;
    unsigned long long device = 0, inode = 0, size = 0;
    long long changed_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  std::mutex mutex_;
  std::optional<Stamp> stamp_;
  SharedX509Store store_;
};

// Makes the transfer verify the server against the shared store of libcurl's
// own default bundle, instead of reading that bundle itself. Gives the store,
// which must outlive the transfer; null leaves the transfer as it was (no
// default bundle, one that cannot be read, or a TLS library other than
// OpenSSL).
SharedX509Store use_shared_trust_store(CURL* c);

}  // namespace vorlane
