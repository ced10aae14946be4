/*
 * Keeps the installed host, which `host()` dereferences with no check, so `set_host` must run
 * before any call to `host()`; the cycle counter is the low 32 bits of the time-stamp counter or
 * steady clock.
 */
#include <chrono>

#include "machine/host.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace kelvo {

namespace {
HostServices* installed_host = nullptr;
}

void set_host(HostServices* h) { installed_host = h; }

HostServices& host() { return *installed_host; }

uint32_t read_cycle_counter() {
#if defined(__x86_64__) || defined(__i386__)
    return static_cast<uint32_t>(__rdtsc());
#else
    return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

}  // namespace kelvo
