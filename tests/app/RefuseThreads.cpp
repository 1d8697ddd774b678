// Preloaded into a program (LD_PRELOAD), makes every thread start fail as
// at the system's limit of threads (ulimit -u, a container's pids limit).
// Not part of any program: the tests' way to refuse threads to nrv-fix.

#include <pthread.h>

#include <cerrno>

extern "C" int pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }
