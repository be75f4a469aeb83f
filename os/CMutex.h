// A mutual-exclusion lock for the few steps that two threads could race on
// (the creation of process-wide singletons).
#pragma once

class CMutexImplementation
{
public:
    virtual ~CMutexImplementation() = default;
    virtual void Lock() = 0;
    virtual void UnLock() = 0;

    // The platform's lock. The name and line identify the lock's owner for
    // diagnostics; this platform does not use them.
    static CMutexImplementation* AllocateNewMutex(char const* name, unsigned int line);
};

class CMutex
{
public:
    CMutex();
    ~CMutex();
    CMutex(CMutex const&) = delete;
    CMutex& operator=(CMutex const&) = delete;

    void Lock() { m_Implementation->Lock(); }
    void UnLock() { m_Implementation->UnLock(); }

private:
    CMutexImplementation* m_Implementation;
};

// Holds a CMutex for the life of a scope.
class CMutexLock
{
public:
    explicit CMutexLock(CMutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
    ~CMutexLock() { m_Mutex.UnLock(); }
    CMutexLock(CMutexLock const&) = delete;
    CMutexLock& operator=(CMutexLock const&) = delete;

private:
    CMutex& m_Mutex;
};
