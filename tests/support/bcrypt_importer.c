// The control for the planted DLL tests: a program that imports from bcrypt.dll at load time,
// as the launcher once did. Beside a planted bcrypt.dll it loads that one, which shows that
// the tests' setup would notice.
#include <windows.h>

#include <bcrypt.h>

int main(void) {
    BCRYPT_ALG_HANDLE algorithm = NULL;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, NULL, 0) < 0)
        return 1;
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return 0;
}
