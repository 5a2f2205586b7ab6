// Calling a host callback the way a thread that the system does not know
// calls it: a driver that bridges to an audio server calls asioMessage from
// the server's own notification thread, which has no Windows thread block.
//
// On x86-64 the thread block is found through the GS base register, so the
// call is made with GS base 0 (set with the Linux arch_prctl system call,
// made directly with the syscall instruction, since nothing of the system
// may run in between) and the register is restored at once after it. Any
// system or C-runtime call that the callee makes meanwhile (a mutex, a file
// write, PostMessage, an error code, a thread-local) reads through GS and
// kills the process. Only under Wine on Linux x86-64; nothing here may use
// the stack deeply or take a page fault that the system must answer, so the
// callee runs on a stack that this thread has already touched.
#pragma once

namespace parvexsim {

namespace foreign {

// 64-bit throughout: a Windows long has 32 bits.
constexpr long long kArchPrctl = 158;   // the Linux system call number on x86-64
constexpr long long kArchSetGs = 0x1001;
constexpr long long kArchGetGs = 0x1004;

inline long long RawArchPrctl(long long code, unsigned long long argument) {
    long long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(kArchPrctl), "D"(code), "S"(argument)
                     : "rcx", "r11", "memory");
    return result;
}

}  // namespace foreign

// Calls callback(selector, value, null, null) with GS base 0; its answer, or
// -1 when the GS base could not be read (the call is then not made).
inline long CallAsForeignThread(long (*callback)(long, long, void*, double*), long selector,
                                long value) {
    unsigned long long saved = 0;
    if (foreign::RawArchPrctl(foreign::kArchGetGs, reinterpret_cast<unsigned long long>(&saved)) != 0 ||
        saved == 0)
        return -1;
    foreign::RawArchPrctl(foreign::kArchSetGs, 0);
    const long answer = callback(selector, value, nullptr, nullptr);
    foreign::RawArchPrctl(foreign::kArchSetGs, saved);
    return answer;
}

}  // namespace parvexsim
