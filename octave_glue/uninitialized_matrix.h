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

#include <octave/oct.h>

#include "base/page_memory.h"

// The allocator that an Array releases its elements with: plain
// std::allocator in some builds of Octave, a polymorphic allocator in
// others.  The elements must come from the same one.
template <typename A> struct array_allocator;

template <typename T, typename Alloc> struct array_allocator<Array<T, Alloc>>
{
  using type = Alloc;
};

// An ARRAY_TYPE (NDArray, uint8NDArray, boolNDArray, ...) of DIMS whose
// every element the caller is about to write.  Throws std::bad_alloc when
// the elements cannot be indexed or allocated.
template <typename ArrayType>
ArrayType
uninitialized_array (const dim_vector& dims)
{
  using T = typename ArrayType::element_type;
  std::uint64_t n = 1;
  for (int k = 0; k < dims.ndims (); k++)
    if (__builtin_mul_overflow (n, std::uint64_t (dims (k)), &n))
      throw std::bad_alloc ();
  if (n > std::uint64_t (std::numeric_limits<octave_idx_type>::max ())
              / sizeof (T))
    throw std::bad_alloc ();

  using allocator = typename array_allocator<Array<T>>::type;
  allocator alloc;
  T* data = std::allocator_traits<allocator>::allocate (alloc, n);

  // The block is written at once: in huge pages where it holds whole ones.
  rastkit::page_memory::advise_huge_pages (data, n * sizeof (T));

  try
    {
      return ArrayType (Array<T> (data, dims, alloc));
    }
  catch (...)
    {
      std::allocator_traits<allocator>::deallocate (alloc, data, n);
      throw;
    }
}

// Throws std::bad_alloc when ROWS x COLS doubles cannot be indexed or
// allocated.
inline NDArray
uninitialized_matrix (std::uint64_t rows, std::uint64_t cols)
{
  if (rows > std::uint64_t (std::numeric_limits<octave_idx_type>::max ())
      || cols > std::uint64_t (std::numeric_limits<octave_idx_type>::max ()))
    throw std::bad_alloc ();
  return uninitialized_array<NDArray> (
      dim_vector (octave_idx_type (rows), octave_idx_type (cols)));
}

#endif
