// Linked only into the Linux program of the release files (ZORBIN_PORTABLE_GLIBC):
// lets a program built with a newer glibc run on glibc 2.31 (Debian 11) and
// every later one.
//
// A program linked against glibc records, for each glibc function it calls, the
// symbol version current at build time. Debian 12 (glibc 2.36) gives a few
// functions versions newer than 2.31, and the loader of an older glibc refuses
// to start the program at all ("version `GLIBC_2.34' not found"). The usual
// ways round this are all worse here: a fully static program cannot use the
// host's iconv modules (loaded at run time and tied to the glibc that built
// them) that turn the game's code-page names into file names; building in an
// old distribution needs a second toolchain on every build machine. So the few
// new references are redirected here instead: the linker's --wrap turns every
// reference to F, in our objects and in the static libstdc++, into one to
// __wrap_F, and __wrap_F calls the old interface that every glibc since 2.2.5
// still exports (".symver" binds the call to that exact version). The
// release test checks with `objdump -T` that no newer version is left.
//
// The list follows what Debian 12's startup files and libstdc++ refer to; a
// reference newer than 2.31 that is not listed here fails the release test.
// The unwinder is not in the list: the static libgcc_eh of GCC 12 calls
// _dl_find_object (2.35) and has no fallback, so the program uses the shared
// libgcc_s.so.1 instead, which every glibc system has (glibc itself loads it to
// unwind threads).
#include <errno.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" {

// --- Start-up ------------------------------------------------------------
// Since 2.34 the startup code passes no initialisation function and the new
// __libc_start_main runs the program's constructors itself; the old one (also
// in every newer glibc) calls the function it is given instead. It gets one
// that does what the startup code of the old glibc did: _init, then the init
// array (the preinit array of a dynamically linked program is run by the
// loader in both).
using MainFunction = int (*)(int, char**, char**);
using InitFunction = void (*)(int, char**, char**);
int OldLibcStartMain(MainFunction main, int argc, char** argv, InitFunction init, void (*fini)(),
                     void (*rtld_fini)(), void* stack_end);
__asm__(".symver OldLibcStartMain, __libc_start_main@GLIBC_2.2.5");

void _init();
extern InitFunction __init_array_start[] __attribute__((visibility("hidden")));
extern InitFunction __init_array_end[] __attribute__((visibility("hidden")));

static void RunConstructors(int argc, char** argv, char** envp) {
  _init();
  for (InitFunction* f = __init_array_start; f != __init_array_end; ++f) (*f)(argc, argv, envp);
}

int __wrap___libc_start_main(MainFunction main, int argc, char** argv, InitFunction, void (*)(),
                             void (*rtld_fini)(), void* stack_end) {
  // The destructors (fini array) are run by the loader at exit in both.
  return OldLibcStartMain(main, argc, argv, RunConstructors, nullptr, rtld_fini, stack_end);
}

// --- Threads: in libpthread.so.0 until 2.34, in libc since; both export the
// 2.2.5 versions (the link names libpthread.so.0 so that old systems load it).
int OldPthreadCreate(unsigned long*, const void*, void* (*)(void*), void*);
int OldPthreadJoin(unsigned long, void**);
int OldPthreadDetach(unsigned long);
int OldPthreadOnce(int*, void (*)());
int OldPthreadKeyCreate(unsigned*, void (*)(void*));
__asm__(".symver OldPthreadCreate, pthread_create@GLIBC_2.2.5");
__asm__(".symver OldPthreadJoin, pthread_join@GLIBC_2.2.5");
__asm__(".symver OldPthreadDetach, pthread_detach@GLIBC_2.2.5");
__asm__(".symver OldPthreadOnce, pthread_once@GLIBC_2.2.5");
__asm__(".symver OldPthreadKeyCreate, __pthread_key_create@GLIBC_2.2.5");

int __wrap_pthread_create(unsigned long* thread, const void* attr, void* (*start)(void*), void* arg) {
  return OldPthreadCreate(thread, attr, start, arg);
}
int __wrap_pthread_join(unsigned long thread, void** result) { return OldPthreadJoin(thread, result); }
int __wrap_pthread_detach(unsigned long thread) { return OldPthreadDetach(thread); }
int __wrap_pthread_once(int* once, void (*init)()) { return OldPthreadOnce(once, init); }
int __wrap___pthread_key_create(unsigned* key, void (*destructor)(void*)) {
  return OldPthreadKeyCreate(key, destructor);
}

// --- stat: before 2.33 glibc exported only the __xstat family, which takes
// the layout version of struct stat (1 on x86-64, where stat and stat64 are
// the same structure); newer ones still export it.
int OldXstat(int, const char*, struct stat*);
int OldLxstat(int, const char*, struct stat*);
int OldFxstat(int, int, struct stat*);
__asm__(".symver OldXstat, __xstat@GLIBC_2.2.5");
__asm__(".symver OldLxstat, __lxstat@GLIBC_2.2.5");
int OldFxstatat(int, int, const char*, struct stat*, int);
__asm__(".symver OldFxstat, __fxstat@GLIBC_2.2.5");
__asm__(".symver OldFxstatat, __fxstatat@GLIBC_2.4");
constexpr int kStatLayout = 1;

int __wrap_stat(const char* path, struct stat* out) { return OldXstat(kStatLayout, path, out); }
int __wrap_lstat(const char* path, struct stat* out) { return OldLxstat(kStatLayout, path, out); }
int __wrap_fstat(int fd, struct stat* out) { return OldFxstat(kStatLayout, fd, out); }
int __wrap_fstat64(int fd, struct stat* out) { return OldFxstat(kStatLayout, fd, out); }
int __wrap_fstatat(int dir, const char* path, struct stat* out, int flags) {
  return OldFxstatat(kStatLayout, dir, path, out, flags);
}
int __wrap_fstatat64(int dir, const char* path, struct stat* out, int flags) {
  return OldFxstatat(kStatLayout, dir, path, out, flags);
}

// --- arc4random (2.36), behind std::random_device: the same kernel source.
uint32_t __wrap_arc4random() {
  uint32_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::size_t have = 0;
  while (have < sizeof value) {
    ssize_t got = getrandom(bytes + have, sizeof value - have, 0);
    if (got > 0) {
      have += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      // arc4random has no way to fail; glibc's own aborts here too.
      std::abort();
    }
  }
  return value;
}

// --- __libc_single_threaded (2.32): libstdc++ skips atomic reference counts
// while it is true. False is always correct, just not the fastest.
char __wrap___libc_single_threaded = 0;

}  // extern "C"

static_assert(sizeof(struct stat) == 144, "x86-64 layout of struct stat expected");
