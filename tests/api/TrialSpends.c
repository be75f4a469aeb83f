/* Preloaded into the trial program by the tests of the host's limit of
 * processor time: the trial spends what the test asks by work of its own,
 * measured on the clock the system holds that limit against (the process's
 * user and system time as the system samples it), so that neither the
 * machine's speed nor its load changes how much it spends.
 *   NIMBREL_TEST_TRIAL_SPENDS=<seconds>  the trial, its verdict given, works
 *       on, outside the bound of its last step, until it has spent that much
 *       before it ends (at once if it has spent more already)
 *   NIMBREL_TEST_TRIAL_SPENDS=forever  the trial works without end from its
 *       first step on, outside any bound of a step
 * The trial's process is the one that bounds its steps (timer_settime): the
 * program that watches it spends nothing more. The build hides every other
 * name. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* The calling process's clock of sampled user and system time, as the
 * system numbers the clocks of a process (its ID 0 and the clock 0). */
static clockid_t const kSampledTime = (clockid_t)((~0u << 3) | 0u);

typedef int (*TimerSetting)(timer_t, int, struct itimerspec const*, struct itimerspec*);

static int s_IsTheTrial;
static timer_t s_StepTimer;

static double Spent(void)
{
    struct timespec now;
    if (clock_gettime(kSampledTime, &now) != 0)
        return -1;
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void SpendUntil(double seconds, int forever)
{
    unsigned long volatile work = 0;
    while (forever || Spent() < seconds)
        for (int i = 0; i < 100000; ++i)
            work = work + 1;
}

__attribute__((visibility("default"))) int
timer_settime(timer_t timer, int flags, struct itimerspec const* value, struct itimerspec* old)
{
    char const* spends = getenv("NIMBREL_TEST_TRIAL_SPENDS");
    if (!s_IsTheTrial && spends && strcmp(spends, "forever") == 0)
        SpendUntil(0, 1);
    s_IsTheTrial = 1;
    s_StepTimer = timer;
    TimerSetting const real = (TimerSetting)dlsym(RTLD_NEXT, "timer_settime");
    return real ? real(timer, flags, value, old) : -1;
}

__attribute__((visibility("default"))) void _exit(int status)
{
    char const* spends = getenv("NIMBREL_TEST_TRIAL_SPENDS");
    if (s_IsTheTrial && status == 0 && spends && strcmp(spends, "forever") != 0)
    {
        struct itimerspec const none = {{0, 0}, {0, 0}};
        TimerSetting const real = (TimerSetting)dlsym(RTLD_NEXT, "timer_settime");
        if (!real || real(s_StepTimer, 0, &none, NULL) != 0)
            syscall(SYS_exit_group, 125);
        SpendUntil(strtod(spends, NULL), 0);
    }
    syscall(SYS_exit_group, status);
    for (;;)
    {
    }
}
