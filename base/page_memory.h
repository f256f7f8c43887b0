// Memory in huge pages, for large blocks that are written at once or read
// at random: faulting them in 4 KiB at a time costs as much as writing
// them, and a table read at random would miss the TLB on nearly every
// access.  Blocks asked for in huge pages where the system has them, and
// zeroed working tables mapped for themselves.

#if ! defined(rastkit_page_memory_h)
#define rastkit_page_memory_h 1

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace rastkit
{
  namespace page_memory
  {
    constexpr std::size_t huge_page = std::size_t (2) << 20;

    // Bytes from ADDRESS up to the next huge page boundary (0 on one).
    inline std::size_t
    to_huge_page_boundary (const void* address)
    {
      return (huge_page
              - reinterpret_cast<std::uintptr_t> (address) % huge_page)
             % huge_page;
    }

    // BYTES rounded up to whole huge pages.
    inline std::size_t
    whole_huge_pages (std::size_t bytes)
    {
      return (bytes + huge_page - 1) / huge_page * huge_page;
    }

    // The whole huge pages inside the BYTES from ADDRESS on: how far from
    // ADDRESS they start, and their bytes (0 when there is none).
    struct page_run
    {
      std::size_t offset;
      std::size_t bytes;
    };

    inline page_run
    huge_pages_inside (const void* address, std::size_t bytes)
    {
      const std::size_t lead = to_huge_page_boundary (address);
      if (bytes <= lead || bytes - lead < huge_page)
        return { lead, 0 };
      return { lead, (bytes - lead) / huge_page * huge_page };
    }

    // Asks that the whole huge pages inside the BYTES at BLOCK be backed by
    // huge pages; does nothing to a block that holds none, or on a system
    // without them.
    inline void
    advise_huge_pages (void* block, std::size_t bytes)
    {
#if defined(MADV_HUGEPAGE)
      if (! block)
        return;
      const page_run run = huge_pages_inside (block, bytes);
      if (run.bytes > 0)
        madvise (static_cast<char*> (block) + run.offset, run.bytes,
                 MADV_HUGEPAGE);
#else
      (void)block;
      (void)bytes;
#endif
    }

    // Blocks from this size on are mapped for themselves.
    constexpr std::size_t large_block = std::size_t (4) << 20;

    // BYTES of zeroed memory, or throws std::bad_alloc.  A large block
    // starts at a huge page's boundary and is backed by huge pages.
    inline void*
    allocate_zeroed (std::size_t bytes)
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
      const std::size_t mapped = whole_huge_pages (bytes);
      void* p = mmap (nullptr, mapped + huge_page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED)
        throw std::bad_alloc ();
      char* first = static_cast<char*> (p);
      char* start = first + to_huge_page_boundary (first);
      if (start > first)
        munmap (first, start - first);
      char* end = first + mapped + huge_page;
      if (end > start + mapped)
        munmap (start + mapped, end - (start + mapped));
      advise_huge_pages (start, mapped);
      return start;
    }

    // Releases what allocate_zeroed (BYTES) gave; null does nothing.
    inline void
    release_zeroed (void* block, std::size_t bytes)
    {
      if (! block)
        return;
      if (bytes < large_block)
        std::free (block);
      else
        munmap (block, whole_huge_pages (bytes));
    }
  }

  // COUNT values of T, all zero; throws std::bad_alloc when there is no
  // memory for them.
  template <typename T> class zeroed_array
  {
  public:
    explicit zeroed_array (std::size_t count = 0)
        : m_bytes (count * sizeof (T)),
          m_data (static_cast<T*> (page_memory::allocate_zeroed (m_bytes)))
    {
    }

    zeroed_array (const zeroed_array&) = delete;
    zeroed_array& operator= (const zeroed_array&) = delete;

    ~zeroed_array () { page_memory::release_zeroed (m_data, m_bytes); }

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
