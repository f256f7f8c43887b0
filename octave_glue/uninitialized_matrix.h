// A result matrix whose every element the caller is about to write.
//
// Matrix (rows, cols) zero-fills, which for a large image costs as much as
// reading it.  Large results are also asked for in huge pages, which cuts the
// cost of faulting the memory in by a third or more.

#if ! defined(uninitialized_matrix_h)
#define uninitialized_matrix_h 1

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include <sys/mman.h>

#include <octave/oct.h>

// The allocator that Array<double> releases its elements with: plain
// std::allocator in some builds of Octave, a polymorphic allocator in
// others.  The elements must come from the same one.
template <typename A> struct array_allocator;

template <typename T, typename Alloc> struct array_allocator<Array<T, Alloc>>
{
  using type = Alloc;
};

// Throws std::bad_alloc when ROWS x COLS doubles cannot be indexed or
// allocated.
inline NDArray
uninitialized_matrix (std::uint64_t rows, std::uint64_t cols)
{
  const std::uint64_t max_elements
      = std::uint64_t (std::numeric_limits<octave_idx_type>::max ())
        / sizeof (double);
  if (rows > max_elements || (rows != 0 && cols > max_elements / rows))
    throw std::bad_alloc ();

  using allocator = array_allocator<Array<double>>::type;
  allocator alloc;
  const std::size_t n = rows * cols;
  double* data = std::allocator_traits<allocator>::allocate (alloc, n);

  // The whole huge pages inside the block.
  const std::size_t huge_page = 2 * 1024 * 1024;
  char* first = reinterpret_cast<char*> (data);
  const std::size_t bytes = n * sizeof (double);
  const std::size_t lead
      = (huge_page - reinterpret_cast<std::uintptr_t> (first) % huge_page)
        % huge_page;
  if (bytes > lead && (bytes - lead) >= huge_page)
    madvise (first + lead, (bytes - lead) / huge_page * huge_page,
             MADV_HUGEPAGE);

  try
    {
      return NDArray (Array<double> (
          data, dim_vector (octave_idx_type (rows), octave_idx_type (cols)),
          alloc));
    }
  catch (...)
    {
      std::allocator_traits<allocator>::deallocate (alloc, data, n);
      throw;
    }
}

#endif
