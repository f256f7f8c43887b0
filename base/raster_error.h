// What can go wrong in the codec, as a value: the library never prints and
// never exits.

#if ! defined(rastkit_raster_error_h)
#define rastkit_raster_error_h 1

namespace rastkit
{
  enum class raster_error
  {
    none = 0,
    read_failed,     // the stream reported an I/O error
    truncated,       // the file ends before the data it announces
    not_this_format, // wrong magic number
    bad_header,      // a header field out of range or inconsistent
    unsupported,     // a valid variant this library does not decode
    too_large,       // beyond the dimension cap, or sizes that overflow
    bad_value,       // a colormap or index the format cannot hold
    write_failed,    // a write or the flush failed (a full disk)
    bad_data,        // compressed data that does not decode to the image
    bad_code,        // a code that the compression has not (Huffman)
    row_too_long,    // a row whose codes pass its width (Huffman)
    row_too_short,   // a row that an end-of-line code cuts short (Huffman)
    out_of_memory,
    cancelled // the caller's cancel check asked to stop
  };
}

#endif
