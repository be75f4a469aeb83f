// A per-thread cache of freed small heap blocks, kept by size class, for
// blocks that are made and freed at a high rate (string blocks, engine
// objects).
//
// Every block is an ordinary heap block of its class's full size, so a block
// may be freed on any thread: it then joins the freeing thread's cache, or
// goes back to the heap when that cache's class is full. Nothing is locked;
// each thread touches only its own cache. A thread's cached blocks go back
// to the heap when the thread ends, and the calling thread's when the
// program ends or the engine library is unloaded; blocks freed after that
// (by later clean-ups) go straight to the heap. Threads that still run when
// the library is unloaded must no longer hold or free its blocks (as for
// any of its objects); their cached blocks are then left behind.
//
// A cached block's first two words link it into its list and mark it as
// cached, both under a per-process key (see CGuardedBlockList): a block
// freed twice, or written after it was freed, ends the process through the
// fatal report instead of being handed out twice. Under AddressSanitizer,
// ThreadSanitizer or MemorySanitizer nothing is cached: every block comes
// from and goes back to the heap, so that the sanitizer sees each fault
// where it happens.
//
// The caller gives the same size to Free as to Allocate (any size within the
// same class will do). Sizes above kLargestSize are passed to the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define NIMBREL_SMALL_BLOCKS_TO_HEAP 1
#endif
#endif
#if !defined(NIMBREL_SMALL_BLOCKS_TO_HEAP) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#define NIMBREL_SMALL_BLOCKS_TO_HEAP 1
#endif

// A list of free blocks of at least two words each. The first word of a
// listed block holds the link to the next one, mangled with a per-process
// key and the block's own address; the second holds the first word mangled
// with a second key, which marks the block as listed. Pushing a block that
// carries the mark (freed twice), or popping one whose two words do not
// agree or whose link is no block address (written after it was freed),
// ends the process through the fatal report. A popped block's mark is
// cleared, and so must be that of a block that enters use by another way
// (Unmark), so that no block in use carries it by chance.
class CGuardedBlockList
{
public:
    // Heap blocks are aligned to twice a word, so a link's low bits are zero.
    static constexpr uintptr_t kBlockAlignment = 2 * sizeof(void*);

    bool IsEmpty() const { return m_pHead == nullptr; }

    void Push(void* block)
    {
        CheckUnlisted(block);
        uintptr_t* words = static_cast<uintptr_t*>(block);
        uintptr_t const address = reinterpret_cast<uintptr_t>(block);
        uintptr_t const link = reinterpret_cast<uintptr_t>(m_pHead) ^ s_LinkKey ^ address;
        words[0] = link;
        words[1] = link ^ s_MarkKey;
        m_pHead = block;
    }

    // Null when the list is empty. Every listed block is aligned to
    // kAlignment, so a link with a lower bit set leads to no block.
    template <uintptr_t kAlignment = kBlockAlignment> void* Pop()
    {
        static_assert((kAlignment & (kAlignment - 1)) == 0 && kAlignment >= sizeof(void*), "a word or more");
        void* block = m_pHead;
        if (!block)
            return nullptr;
        uintptr_t* words = static_cast<uintptr_t*>(block);
        uintptr_t const link = words[0];
        uintptr_t const next = link ^ s_LinkKey ^ reinterpret_cast<uintptr_t>(block);
        if (__builtin_expect(words[1] != (link ^ s_MarkKey) || (next & (kAlignment - 1)) != 0, 0))
            Fault(kWrittenAfterFree);
        words[1] = 0;
        m_pHead = reinterpret_cast<void*>(next);
        return block;
    }

    // Ends the process when the block is listed (a block the heap takes
    // back must not be on a list).
    static void CheckUnlisted(void* block)
    {
        uintptr_t const* words = static_cast<uintptr_t const*>(block);
        if (__builtin_expect(words[1] == (words[0] ^ s_MarkKey), 0))
            Fault(kFreedTwice);
    }

    // Clears the mark of a block about to be used (one from the heap may
    // hold the words of an earlier life).
    static void Unmark(void* block) { static_cast<uintptr_t*>(block)[1] = 0; }

    // The keys of this process, drawn by the first call, before any block
    // is listed; later calls keep them, as listed blocks depend on them.
    static void MakeKeys();
    // Whether the keys are drawn. Until then no block is listed, and with
    // no key a block whose two first words are equal would look listed.
    static bool HasKeys() { return s_MarkKey != 0; }

private:
    static constexpr int kFreedTwice = 0;
    static constexpr int kWrittenAfterFree = 1;

    [[noreturn]] __attribute__((cold, noinline)) static void Fault(int kind);

    static inline uintptr_t s_LinkKey = 0;
    static inline uintptr_t s_MarkKey = 0;

    void* m_pHead = nullptr;
};

class CSmallBlockCache
{
public:
    static constexpr uint32_t kClassStep = 16;
    static constexpr uint32_t kLargestSize = 1024;
    static constexpr uint32_t kClassCount = kLargestSize / kClassStep;
    // Bytes one thread keeps at most in the blocks of one class.
    static constexpr uint32_t kBytesPerClass = 16 * 1024;
#ifdef NIMBREL_SMALL_BLOCKS_TO_HEAP
    static constexpr bool kCaching = false;
#else
    static constexpr bool kCaching = true;
#endif

#ifdef NIMBREL_SMALL_BLOCKS_TO_HEAP
    static void* Allocate(std::size_t size) { return ::operator new(size); }
    // With the size, so that the sanitizer reports an object deleted
    // through a base class of another size.
    static void Free(void* block, std::size_t size) { ::operator delete(block, size); }
#else
    static void* Allocate(std::size_t size)
    {
        CCache* cache = t_pCache;
        if (cache && size - 1 < kLargestSize)
        {
            uint32_t const index = ClassIndex(size);
            if (void* block = cache->m_Free[index].Pop())
            {
                --cache->m_Count[index];
                return block;
            }
        }
        return AllocateSlow(size);
    }

    // Null does nothing.
    static void Free(void* block, std::size_t size)
    {
        CCache* cache = t_pCache;
        if (cache && block && size - 1 < kLargestSize)
        {
            uint32_t const index = ClassIndex(size);
            // Room for one more: (count + 1) * class size within the class's bytes.
            if ((cache->m_Count[index] + 1u) * ClassSize(index) <= kBytesPerClass)
            {
                cache->m_Free[index].Push(block);
                ++cache->m_Count[index];
                return;
            }
        }
        FreeSlow(block, size);
    }
#endif

    // Size class of a block of size bytes (1..kLargestSize; 0 counts as 1).
    static uint32_t ClassIndex(std::size_t size)
    {
        return size == 0 ? 0 : static_cast<uint32_t>((size - 1) / kClassStep);
    }
    static uint32_t ClassSize(uint32_t index) { return (index + 1) * kClassStep; }
    // Most blocks one thread keeps for one class.
    static uint32_t ClassLimit(uint32_t index) { return kBytesPerClass / ClassSize(index); }

    // Blocks the calling thread's cache holds for the class of size (none
    // when nothing is cached).
    static uint32_t CachedBlocks(std::size_t size);
    // Gives every block the calling thread's cache holds back to the heap;
    // the cache stays usable.
    static void Trim();

private:
    // A thread's cache lives on the heap (the thread-local storage is one
    // pointer). It is made on the thread's first free of a small block,
    // which also sets up its clean-up at thread end. After the clean-up the
    // pointer leads to a shared closed cache that is always full and always
    // empty, so frees go to the heap without a test on the common paths.
    struct CCache
    {
        CGuardedBlockList m_Free[kClassCount];
        uint16_t m_Count[kClassCount];
    };
    // Defined here with its constant initialiser so that no access needs a
    // thread-local initialisation check.
    static inline thread_local CCache* t_pCache = nullptr;

    // Out of the callers' way: the common paths are the inline ones.
    __attribute__((cold)) static void* AllocateSlow(std::size_t size);
    __attribute__((cold)) static void FreeSlow(void* block, std::size_t size);
    static void Flush(CCache& cache);

    friend struct CSmallBlockCacheReaper;
    friend class CGuardedBlockList;
};
