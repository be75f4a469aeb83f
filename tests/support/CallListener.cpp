/*
 * Hands chosen system calls of one process to another, which decides whether each fails or goes
 * on. The filtered side builds a filter, installs it and sends the resulting listener through a
 * Unix socket; the answering side receives it and loops, taking a held call, asking a callback for
 * an error number and replying. The socket and the listener are all that links the two sides, and
 * the answering side must be the parent of the program, because it also reaps it.
 */
#include "CallListener.h"

#include "HostSandbox.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A message of one byte with room for one descriptor.
struct DescriptorMessage
{
    // A stream socket carries a descriptor only along with real data, so one byte travels too, and
    // both ends expect a count of exactly 1.
    char byte = 0;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    iovec data = {&byte, 1};
    msghdr message = {};

    DescriptorMessage()
    {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    // message points into this very object, so a copy would still refer to the original's buffers.
    DescriptorMessage(DescriptorMessage const&) = delete;
    DescriptorMessage& operator=(DescriptorMessage const&) = delete;
};
} // namespace

bool SendDescriptor(int socket, int descriptor)
{
    DescriptorMessage sent;
    cmsghdr* header = CMSG_FIRSTHDR(&sent.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof descriptor);
    return sendmsg(socket, &sent.message, 0) == 1;
}

int ReceiveDescriptor(int socket)
{
    DescriptorMessage received;
    if (recvmsg(socket, &received.message, MSG_CMSG_CLOEXEC) != 1)
        return -1;
    cmsghdr* header = CMSG_FIRSTHDR(&received.message);
    int descriptor = -1;
    if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
        std::memcpy(&descriptor, CMSG_DATA(header), sizeof descriptor);
    return descriptor;
}

bool HandCallsOver(int socket, std::vector<sock_filter> filter)
{
    sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
    // Without this, an unprivileged process may not install a filter.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    long const listener =
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
    if (listener < 0)
        return false;
    bool const sent = SendDescriptor(socket, int(listener));
    // Once sent, the receiver's copy keeps the listener alive; a copy left here could keep calls
    // held after the receiver closes its own.
    close(int(listener));
    return sent;
}

std::vector<sock_filter> FilterHandingOver(std::vector<int> const& numbers)
{
    std::vector<sock_filter> filter(4);
    filter.resize(size_t(LoadCallNumber(filter.data())));
    for (int n : numbers)
    {
        // On a match the next instruction returns; otherwise it is skipped. With {1, 2}, call 2
        // skips the first return and reaches the second.
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(n), 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return filter;
}

bool TakeCall(int listener, seccomp_notif& call)
{
    // The kernel refuses a structure that is not zeroed.
    call = {};
    return ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) == 0;
}

void AnswerCall(int listener, seccomp_notif const& call, int error)
{
    seccomp_notif_resp answer = {};
    answer.id = call.id;
    if (error)
        answer.error = -error;
    else
        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
}

int AnswerCallsUntilTheProgramEnds(int socket, pid_t program,
                                   std::function<int(seccomp_notif const&)> const& answer)
{
    int const listener = ReceiveDescriptor(socket);
    int status = 0;
    bool ended = false;
    auto deadline = std::chrono::steady_clock::time_point::max();
    while (listener >= 0 && std::chrono::steady_clock::now() < deadline)
    {
        if (!ended && waitpid(program, &status, WNOHANG) == program)
        {
            ended = true;
            deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        }
        pollfd watched = {listener, POLLIN, 0};
        // The short wait brings the loop back to waitpid even when no call arrives.
        if (poll(&watched, 1, 100) <= 0)
            continue;
        if (watched.revents & (POLLHUP | POLLERR))
            break;
        seccomp_notif call;
        // The caller may have died between poll and this, leaving nothing to take.
        if (!TakeCall(listener, call))
            continue;
        int const error = answer(call);
        if (error != kLeaveUnanswered)
            AnswerCall(listener, call, error);
    }
    if (!ended)
        waitpid(program, &status, 0);
    if (listener >= 0)
        close(listener);
    return status;
}

void EndAs(int status)
{
    std::fflush(nullptr);
    if (WIFSIGNALED(status))
    {
        // A handled or ignored signal would not end the process; should raise return, the exit
        // below gives 1.
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}
