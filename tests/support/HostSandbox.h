/* A sandbox's system call filter, for the C hosts of the tests and the tests: the calls
 * named are refused with EPERM (or answered with another of the filter's
 * actions) in the host and in everything it starts from then on, as a
 * sandbox does. The kernel's own signals (a child's parent-death signal,
 * SIGALRM, SIGXFSZ) still come whatever the filter says. */
#ifndef NIMBREL_TESTS_HOST_SANDBOX_H
#define NIMBREL_TESTS_HOST_SANDBOX_H

#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif
#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

/* The start of every filter here: a call of another architecture is let
 * through, and the call's number is loaded; the count of statements. */
static inline int LoadCallNumber(struct sock_filter* filter)
{
    int n = 0;
    filter[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch));
    filter[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0);
    filter[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    filter[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
    return n;
}

/* Puts the filter of n statements in force for the process and all it
 * starts; 0 once in force. */
static inline int PutFilterInForce(struct sock_filter* filter, int n)
{
    struct sock_fprog program;
    program.len = (unsigned short)n;
    program.filter = filter;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}

/* Answers the calls with the filter's action; 0 once in force. */
static inline int FilterSystemCalls(int const* calls, int count, unsigned action)
{
    struct sock_filter filter[4 + 2 * 8 + 1];
    int n, i;
    if (count > 8)
        return -1;
    n = LoadCallNumber(filter);
    for (i = 0; i < count; ++i)
    {
        filter[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)calls[i], 0, 1);
        filter[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, action);
    }
    filter[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    return PutFilterInForce(filter, n);
}

/* Refuses the calls; 0 once in force. */
static inline int RefuseSystemCalls(int const* calls, int count)
{
    return FilterSystemCalls(calls, count, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA));
}

/* Fails each of the calls (read or write ones, whose third argument is a
 * byte count) that asks for at least `least` and fewer than `below` bytes
 * with the error number given, in the host and in everything it starts from
 * then on, as a file system that drops (a network home folder, a user-space
 * file system) fails them; 0 once in force. */
static inline int FailSystemCallsOfSizes(int const* calls, int count, unsigned least, unsigned below,
                                         int error)
{
    struct sock_filter filter[4 + 8 + 6];
    int n, i, size;
    if (count > 8)
        return -1;
    n = LoadCallNumber(filter);
    /* Each call named jumps to the look at its count, behind the allow. */
    size = n + count + 1;
    for (i = 0; i < count; ++i, ++n)
        filter[n] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)calls[i],
                                                 (unsigned char)(size - n - 1), 0);
    filter[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    /* The count's low 32 bits (x86-64 is little-endian); none larger is asked for. */
    filter[n++] =
        (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2]));
    filter[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, least, 0, 2);
    filter[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, below, 1, 0);
    filter[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K,
                                               SECCOMP_RET_ERRNO | ((unsigned)error & SECCOMP_RET_DATA));
    filter[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    return PutFilterInForce(filter, n);
}

/* The sandbox a host's way names, put in force: "refuse-signals" refuses
 * signals through process descriptors, "refuse-process-descriptors" process
 * descriptors themselves, "refuse-every-signal" every call that sends a
 * signal to another process; "refuse-unshare" refuses unshare, and
 * "kill-unshare", "trap-unshare" and "kill-thread-unshare" end the process
 * (SIGSYS), raise SIGSYS in the caller, or end the calling thread for it.
 * 0 once in force; 1 when the way names none. */
static inline int EnterSandbox(char const* way)
{
    static int const throughDescriptors[] = {SYS_pidfd_send_signal};
    static int const descriptors[] = {SYS_pidfd_send_signal, SYS_pidfd_open};
    static int const everySignal[] = {
        SYS_kill, SYS_tkill, SYS_tgkill, SYS_rt_sigqueueinfo, SYS_rt_tgsigqueueinfo, SYS_pidfd_send_signal};
    static int const unshareCall[] = {SYS_unshare};
    if (strcmp(way, "refuse-signals") == 0)
        return RefuseSystemCalls(throughDescriptors, 1);
    if (strcmp(way, "refuse-process-descriptors") == 0)
        return RefuseSystemCalls(descriptors, 2);
    if (strcmp(way, "refuse-every-signal") == 0)
        return RefuseSystemCalls(everySignal, 6);
    if (strcmp(way, "refuse-unshare") == 0)
        return RefuseSystemCalls(unshareCall, 1);
    if (strcmp(way, "kill-unshare") == 0)
        return FilterSystemCalls(unshareCall, 1, SECCOMP_RET_KILL_PROCESS);
    if (strcmp(way, "trap-unshare") == 0)
        return FilterSystemCalls(unshareCall, 1, SECCOMP_RET_TRAP);
    if (strcmp(way, "kill-thread-unshare") == 0)
        return FilterSystemCalls(unshareCall, 1, SECCOMP_RET_KILL_THREAD);
    return 1;
}

#endif
