// What the codec tests read back from a pixel buffer.

#if ! defined(pixel_index_h)
#define pixel_index_h 1

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/buffers.h"

// Index K (row-major) of the buffer, whatever its index width.
inline std::uint32_t
index_at (const rastkit::pixel_header* header, std::size_t k)
{
  const unsigned char* data = rastkit::pixel_data (header);
  switch (header->index_bytes)
    {
    case 1:
      return data[k];
    case 2:
      {
        std::uint16_t v;
        std::memcpy (&v, data + 2 * k, 2);
        return v;
      }
    default:
      {
        std::uint32_t v;
        std::memcpy (&v, data + 4 * k, 4);
        return v;
      }
    }
}

#endif
