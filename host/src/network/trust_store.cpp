/*
 * Has libcurl transfers verify servers against one X509_STORE read from libcurl's default CA
 * bundle and shared among them. use_shared_trust_store asks the handle for its bundle file and
 * folder, gets the store from one process-wide TrustStoreCache, and replaces the handle's own
 * paths with an SSL context callback that attaches that store. The cache reads the store again
 * under its mutex only when the paths or the file's stat stamp change; callers hold shared
 * pointers, so a store still in use outlives a new read.
 */
#include "network/trust_store.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <string_view>

namespace vorlane {

namespace {

SharedX509Store read_store(const std::string& file, const std::string& folder) {
  SharedX509Store store(X509_STORE_new(), X509_STORE_free);
  if (!store || X509_STORE_load_file(store.get(), file.c_str()) != 1) return nullptr;
  // A bundle without a certificate trusts nothing; left to libcurl, whose
  // error then says so.
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
  if (objects == nullptr || sk_X509_OBJECT_num(objects) == 0) return nullptr;
  // A missing folder only adds nothing, as with libcurl.
  if (!folder.empty()) X509_STORE_load_path(store.get(), folder.c_str());
  // As libcurl sets them on the store it would have read: the trusted
  // certificates first, and a chain may end at any of them.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

int attach_store(CURL*, void* ssl_ctx, void* store) {
  // set1 takes a reference of its own, so the context keeps the store while the transfer uses it.
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

bool openssl_backend() {
  static const bool openssl = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && info->ssl_version != nullptr &&
           std::string_view(info->ssl_version).starts_with("OpenSSL/");
  }();
  return openssl;
}

std::string info_text(CURL* c, CURLINFO what) {
  char* text = nullptr;
  if (curl_easy_getinfo(c, what, &text) != CURLE_OK || text == nullptr) return {};
  return text;
}

}  // namespace

SharedX509Store TrustStoreCache::get(const std::string& file, const std::string& folder) {
  struct stat st = {};
  // A file that cannot be stat'ed gives null and leaves the cached store as it was.
  if (::stat(file.c_str(), &st) != 0) return nullptr;
  const Stamp stamp{file,
                    folder,
                    static_cast<unsigned long long>(st.st_dev),
                    static_cast<unsigned long long>(st.st_ino),
                    static_cast<unsigned long long>(st.st_size),
                    static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  std::lock_guard lock(mutex_);
  // Any change of path, device, inode, size or change time reads the store again; a failed read
  // caches null for that stamp.
  if (stamp_ != stamp) {
    store_ = read_store(file, folder);
    stamp_ = stamp;
  }
  return store_;
}

SharedX509Store use_shared_trust_store(CURL* c) {
  static TrustStoreCache cache;
  if (!openssl_backend()) return nullptr;
  const std::string file = info_text(c, CURLINFO_CAINFO);
  if (file.empty()) return nullptr;
  SharedX509Store store = cache.get(file, info_text(c, CURLINFO_CAPATH));
  if (!store) return nullptr;
  // Cleared so libcurl does not read the bundle itself; the callback attaches the shared store
  // instead.
  curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, attach_store);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, store.get());
  return store;
}

}  // namespace vorlane
