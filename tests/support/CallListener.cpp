#include "CallListener.h"

#include <cstring>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace
{
// A message of one byte with room for one descriptor.
struct DescriptorMessage
{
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
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    long const listener =
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
    if (listener < 0)
        return false;
    bool const sent = SendDescriptor(socket, int(listener));
    close(int(listener));
    return sent;
}

bool TakeCall(int listener, seccomp_notif& call)
{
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
