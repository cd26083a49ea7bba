// A DLL that someone saved beside a program, for the Windows end-to-end tests. The tests copy
// it under the names of system libraries (bcrypt.dll, crypt32.dll, secur32.dll); when a
// process loads it, it leaves an empty file named after itself plus ".loaded" beside itself.
//
// It exports every function that the launcher once imported from those three libraries, as
// stubs that fail, so that a program importing them at load time gets as far as loading it.
// Built without <windows.h>, whose declarations of these names would clash with the stubs.
#include <stddef.h>

__declspec(dllimport) unsigned long __stdcall GetModuleFileNameW(void* module, wchar_t* name,
                                                                 unsigned long size);
__declspec(dllimport) void* __stdcall CreateFileW(const wchar_t* name, unsigned long access,
                                                  unsigned long share, void* security,
                                                  unsigned long disposition,
                                                  unsigned long attributes, void* templ);
__declspec(dllimport) int __stdcall CloseHandle(void* handle);

enum { process_attach = 1, generic_write = 0x40000000, create_always = 2, normal_file = 0x80 };

static void leave_mark(void* module) {
    static const wchar_t suffix[] = L".loaded";
    wchar_t name[1024];
    const unsigned long length = GetModuleFileNameW(module, name, 1024);
    if (length == 0 || length + sizeof suffix / sizeof suffix[0] > 1024)
        return;
    for (size_t i = 0; i < sizeof suffix / sizeof suffix[0]; ++i)
        name[length + i] = suffix[i];
    void* file = CreateFileW(name, generic_write, 0, NULL, create_always, normal_file, NULL);
    if (file != (void*)-1)
        CloseHandle(file);
}

int __stdcall DllMain(void* module, unsigned long reason, void* reserved) {
    (void)reserved;
    if (reason == process_attach)
        leave_mark(module);
    return 1;
}

#define FAILING_STUB(name) \
    __declspec(dllexport) long name(void) { return -1; }

FAILING_STUB(BCryptCloseAlgorithmProvider)
FAILING_STUB(BCryptCreateHash)
FAILING_STUB(BCryptDestroyHash)
FAILING_STUB(BCryptFinishHash)
FAILING_STUB(BCryptHashData)
FAILING_STUB(BCryptOpenAlgorithmProvider)
FAILING_STUB(CertFreeCertificateChain)
FAILING_STUB(CertFreeCertificateContext)
FAILING_STUB(CertGetCertificateChain)
FAILING_STUB(CertVerifyCertificateChainPolicy)
FAILING_STUB(AcquireCredentialsHandleW)
FAILING_STUB(DecryptMessage)
FAILING_STUB(DeleteSecurityContext)
FAILING_STUB(EncryptMessage)
FAILING_STUB(FreeContextBuffer)
FAILING_STUB(FreeCredentialsHandle)
FAILING_STUB(InitializeSecurityContextW)
FAILING_STUB(QueryContextAttributesW)
