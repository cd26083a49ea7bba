/* The least a starter that reports a failed start must do, as a reference for the bench's
 * later run: start `argv[1] -jar argv[2]` in a session of its own with posix_spawn, which
 * returns once the child has executed the program, and exit. */
#define _GNU_SOURCE
#include <spawn.h>
#include <stdio.h>
#include <sys/types.h>

extern char **environ;

int main(int argc, char **argv) {
    if (argc != 3)
        return 2;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char *arguments[] = {argv[1], "-jar", argv[2], NULL};
    pid_t child;
    int failure = posix_spawn(&child, argv[1], NULL, &attributes, arguments, environ);
    if (failure) {
        puts("Can't run launcher");
        return 1;
    }
    return 0;
}
