// Adds a test CA to the machine's trusted roots, so that the HTTP client's live tests can
// reach the local TLS test servers. Runs only under Wine, in the test prefix: a real
// Windows machine's root store is never touched.
// Usage: trust_ca CA.der
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trust_ca CA.der\n");
        return 2;
    }
    if (!running_under_wine()) {
        std::fprintf(stderr, "trust_ca: refusing to change the trusted roots outside Wine\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> der(std::istreambuf_iterator<char>(in), {});
    if (der.empty()) {
        std::fprintf(stderr, "trust_ca: can't read %s\n", argv[1]);
        return 1;
    }
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store) {
        std::fprintf(stderr, "trust_ca: can't open the root store (error %lu)\n", GetLastError());
        return 1;
    }
    // Replacing an existing copy makes a second run harmless.
    BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                  static_cast<DWORD>(der.size()),
                                                  CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    DWORD error = GetLastError();
    CertCloseStore(store, 0);
    if (!added) {
        std::fprintf(stderr, "trust_ca: can't add the CA (error %lu)\n", error);
        return 1;
    }
    return 0;
}
