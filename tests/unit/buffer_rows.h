// A row source over a row-major sample buffer, for the sample writers: it
// gives its rows unchecked, as a caller's own samples would come.

#if ! defined(buffer_rows_h)
#define buffer_rows_h 1

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/samples.h"

class buffer_rows : public rastkit::row_source
{
public:
  buffer_rows (const std::vector<unsigned char>& samples, std::size_t row_bytes)
      : m_samples (samples), m_row_bytes (row_bytes)
  {
  }

  void
  fill_row (std::uint64_t row, unsigned char* out) override
  {
    std::memcpy (out, m_samples.data () + row * m_row_bytes, m_row_bytes);
  }

private:
  const std::vector<unsigned char>& m_samples;
  std::size_t m_row_bytes;
};

#endif
