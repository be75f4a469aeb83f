/*
 * Backs CMutex with a heap-allocated std::mutex behind the CMutexImplementation interface, made at
 * construction and deleted at destruction.
 */
#include "os/CMutex.h"

#include <mutex>

namespace
{
class CStdMutexImplementation : public CMutexImplementation
{
public:
    void Lock() override { m_Mutex.lock(); }
    void UnLock() override { m_Mutex.unlock(); }

private:
    // Not recursive: a thread that holds it must unlock before locking again.
    std::mutex m_Mutex;
};
} // namespace

CMutexImplementation* CMutexImplementation::AllocateNewMutex(char const*, unsigned int)
{
    return new CStdMutexImplementation;
}

CMutex::CMutex() : m_Implementation(CMutexImplementation::AllocateNewMutex(nullptr, 0xFFFFFFFFu)) {}

CMutex::~CMutex()
{
    // No thread may still hold the lock here: destroying a locked std::mutex is undefined.
    delete m_Implementation;
}
