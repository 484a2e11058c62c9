// Trusts the root of the signed test programs (make-signed.sh) in the
// current user's Root store for the object's lifetime.
#pragma once

#include <windows.h>
// wincrypt.h needs windows.h first.
#include <wincrypt.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zv::test {

// A file made by make-signed.sh.
inline std::string signing_fixture(const char* name) {
  return std::string(ZV_SIGNING_DIR) + "/" + name;
}

class TrustedTestRoot {
 public:
  TrustedTestRoot() {
    std::ifstream in(std::filesystem::u8path(signing_fixture("test-root.cer")), std::ios::binary);
    std::vector<unsigned char> der{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
    store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (store_ == nullptr || der.empty()) return;
    PCCERT_CONTEXT cert =
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (cert == nullptr) return;
    CertAddCertificateContextToStore(store_, cert, CERT_STORE_ADD_REPLACE_EXISTING, &added_);
    CertFreeCertificateContext(cert);
  }
  ~TrustedTestRoot() {
    if (added_ != nullptr) CertDeleteCertificateFromStore(added_);  // frees the context
    if (store_ != nullptr) CertCloseStore(store_, 0);
  }
  TrustedTestRoot(const TrustedTestRoot&) = delete;
  TrustedTestRoot& operator=(const TrustedTestRoot&) = delete;
  bool installed() const { return added_ != nullptr; }

 private:
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT added_ = nullptr;
};

}  // namespace zv::test
