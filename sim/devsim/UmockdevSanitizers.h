// Sanitizer settings of programs that run under the umockdev preload library: kesto-devsim,
// the programs it runs, and the hidraw tests. Write KESTO_SANITIZER_HOOKS("...") once per
// program at namespace scope, with that program's ThreadSanitizer suppressions.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KESTO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTO_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define KESTO_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTO_TSAN 1
#endif
#endif

#ifdef KESTO_ASAN
// The preload library is loaded ahead of the sanitizer runtime, which ASan refuses by default.
#define KESTO_ASAN_HOOK                                                                                                \
    extern "C" const char *__asan_default_options() { return "verify_asan_link_order=0"; }
#else
#define KESTO_ASAN_HOOK
#endif

#ifdef KESTO_TSAN
#define KESTO_TSAN_HOOK(suppressions)                                                                                  \
    extern "C" const char *__tsan_default_suppressions() { return suppressions; }
#else
#define KESTO_TSAN_HOOK(suppressions)
#endif

#define KESTO_SANITIZER_HOOKS(tsanSuppressions) KESTO_ASAN_HOOK KESTO_TSAN_HOOK(tsanSuppressions)
