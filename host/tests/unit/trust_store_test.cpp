#include "network/trust_store.h"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace vorlane {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key new_key() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `name` with `key`, signed by the issuer (itself when none).
Cert certify(const char* name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key) {
  Cert cert(X509_new(), X509_free);
  X509_set_version(cert.get(), 2);
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : subject);
  X509_set_pubkey(cert.get(), key);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  add_extension(cert.get(), signer, NID_basic_constraints,
                issuer != nullptr ? "critical,CA:FALSE" : "critical,CA:TRUE");
  if (issuer == nullptr) add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256());
  return cert;
}

std::string pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

bool verifies(const SharedX509Store& store, X509* leaf) {
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store.get(), leaf, nullptr);
  const bool ok = X509_verify_cert(ctx) == 1;
  X509_STORE_CTX_free(ctx);
  return ok;
}

class TrustStore : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vorlane-trust-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    bundle_ = (dir_ / "bundle.pem").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const std::string& text) { std::ofstream(bundle_, std::ios::binary | std::ios::trunc) << text; }

  std::filesystem::path dir_;
  std::string bundle_;
  Key ca_key_ = new_key(), other_key_ = new_key(), leaf_key_ = new_key();
  Cert ca_ = certify("Test CA", ca_key_.get(), nullptr, nullptr);
  Cert other_ = certify("Other CA", other_key_.get(), nullptr, nullptr);
  Cert leaf_ = certify("server.test", leaf_key_.get(), ca_.get(), ca_key_.get());
};

TEST_F(TrustStore, IsReadOnceAndTrustsWhatTheBundleHolds) {
  write(pem(other_.get()) + pem(ca_.get()));
  TrustStoreCache cache;
  const SharedX509Store store = cache.get(bundle_, "");
  ASSERT_TRUE(store);
  EXPECT_TRUE(verifies(store, leaf_.get()));
  EXPECT_EQ(cache.get(bundle_, "").get(), store.get());
}

TEST_F(TrustStore, IsReadAgainOnceTheBundleChanges) {
  write(pem(ca_.get()));
  TrustStoreCache cache;
  const SharedX509Store before = cache.get(bundle_, "");
  ASSERT_TRUE(before);
  // Another CA alone: the server's certificate is no longer trusted.
  write(pem(other_.get()));
  const SharedX509Store after = cache.get(bundle_, "");
  ASSERT_TRUE(after);
  EXPECT_NE(after.get(), before.get());
  EXPECT_FALSE(verifies(after, leaf_.get()));
  // A store given out before stays whole for the transfers that hold it.
  EXPECT_TRUE(verifies(before, leaf_.get()));
}

TEST_F(TrustStore, GivesNoneForABundleItCannotUse) {
  TrustStoreCache cache;
  EXPECT_FALSE(cache.get(bundle_, "")) << "no file";
  write("no certificate here\n");
  EXPECT_FALSE(cache.get(bundle_, "")) << "no certificate";
  write(pem(ca_.get()));
  EXPECT_TRUE(cache.get(bundle_, "")) << "mended";
}

}  // namespace
}  // namespace vorlane
