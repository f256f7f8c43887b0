// Zeroed memory for the codec's working tables, which may be large and
// read at random.
//
// A large block comes straight from the system, in huge pages where it has
// them: a table read at random would otherwise miss the TLB on nearly
// every access, and fault its memory in 4 KiB at a time.

#if ! defined(rastkit_zeroed_memory_h)
#define rastkit_zeroed_memory_h 1

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace rastkit
{
  namespace zeroed_memory
  {
    // Blocks from this size on are mapped for themselves.
    constexpr std::size_t large_block = std::size_t (4) << 20;
    constexpr std::size_t huge_page = std::size_t (2) << 20;

    // Whole huge pages.
    inline std::size_t
    mapped_bytes (std::size_t bytes)
    {
      return (bytes + huge_page - 1) / huge_page * huge_page;
    }

    // BYTES of zeroed memory, or throws std::bad_alloc.
    inline void*
    allocate (std::size_t bytes)
    {
      if (bytes == 0)
        return nullptr;
      if (bytes < large_block)
        {
          void* p = std::calloc (1, bytes);
          if (! p)
            throw std::bad_alloc ();
          return p;
        }
      // A huge page more than needed, to start at a huge page's boundary.
      const std::size_t mapped = mapped_bytes (bytes);
      void* p = mmap (nullptr, mapped + huge_page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED)
        throw std::bad_alloc ();
      char* first = static_cast<char*> (p);
      char* start
          = first
            + (huge_page - reinterpret_cast<std::uintptr_t> (first) % huge_page)
                  % huge_page;
      if (start > first)
        munmap (first, start - first);
      char* end = first + mapped + huge_page;
      if (end > start + mapped)
        munmap (start + mapped, end - (start + mapped));
#if defined(MADV_HUGEPAGE)
      madvise (start, mapped, MADV_HUGEPAGE);
#endif
      return start;
    }

    // Releases what allocate (BYTES) gave; null does nothing.
    inline void
    release (void* block, std::size_t bytes)
    {
      if (! block)
        return;
      if (bytes < large_block)
        std::free (block);
      else
        munmap (block, mapped_bytes (bytes));
    }
  }

  // COUNT values of T, all zero; throws std::bad_alloc when there is no
  // memory for them.
  template <typename T> class zeroed_array
  {
  public:
    explicit zeroed_array (std::size_t count = 0)
        : m_bytes (count * sizeof (T)),
          m_data (static_cast<T*> (zeroed_memory::allocate (m_bytes)))
    {
    }

    zeroed_array (const zeroed_array&) = delete;
    zeroed_array& operator= (const zeroed_array&) = delete;

    ~zeroed_array () { zeroed_memory::release (m_data, m_bytes); }

    void
    swap (zeroed_array& other) noexcept
    {
      std::swap (m_bytes, other.m_bytes);
      std::swap (m_data, other.m_data);
    }

    T&
    operator[] (std::size_t k)
    {
      return m_data[k];
    }

    const T&
    operator[] (std::size_t k) const
    {
      return m_data[k];
    }

  private:
    std::size_t m_bytes;
    T* m_data;
  };
}

#endif
