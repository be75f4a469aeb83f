/* The processes of the system as /proc shows them, for the C hosts of the
 * tests: which children a host has, and which of them have ended and wait
 * to be reaped. A process that ends while it is looked at is passed over. */
#ifndef NIMBREL_TESTS_HOST_PROCESSES_H
#define NIMBREL_TESTS_HOST_PROCESSES_H

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

typedef struct
{
    pid_t pid;
    pid_t parent;
    char state;     /* 'Z' once it has ended and waits to be reaped */
    char stat[512]; /* the start of its /proc stat line, its program's name in it */
} HostProcess;

/* Calls visit for each process until one call answers nonzero, and answers
 * that; 0 when every process was visited. */
static inline int ForEachProcess(int (*visit)(HostProcess const* process, void* data), void* data)
{
    DIR* processes = opendir("/proc");
    struct dirent* entry;
    int answer = 0;
    while (processes && answer == 0 && (entry = readdir(processes)) != NULL)
    {
        char path[sizeof "/proc//stat" + sizeof entry->d_name];
        HostProcess process;
        FILE* stat;
        size_t got;
        char const* close;
        int parent = 0;
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        stat = fopen(path, "re");
        if (!stat)
            continue;
        got = fread(process.stat, 1, sizeof process.stat - 1, stat);
        fclose(stat);
        process.stat[got] = '\0';
        close = strrchr(process.stat, ')');
        if (!close || sscanf(close + 1, " %c %d", &process.state, &parent) != 2)
            continue;
        process.pid = (pid_t)atoi(entry->d_name);
        process.parent = (pid_t)parent;
        answer = visit(&process, data);
    }
    if (processes)
        closedir(processes);
    return answer;
}

#endif
