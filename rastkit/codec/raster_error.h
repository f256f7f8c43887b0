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
    bad_compressed_data,
    bad_value,    // a colormap or index the format cannot hold
    write_failed, // a write or the flush failed (a full disk)
    out_of_memory
  };

  // A short description, like strerror.
  inline const char*
  raster_error_name (raster_error e)
  {
    switch (e)
      {
      case raster_error::none:
        return "no error";
      case raster_error::read_failed:
        return "read error";
      case raster_error::truncated:
        return "file is truncated";
      case raster_error::not_this_format:
        return "not a file of this format";
      case raster_error::bad_header:
        return "invalid header";
      case raster_error::unsupported:
        return "unsupported variant";
      case raster_error::too_large:
        return "image too large";
      case raster_error::bad_compressed_data:
        return "invalid compressed data";
      case raster_error::bad_value:
        return "value the format cannot hold";
      case raster_error::write_failed:
        return "write error";
      case raster_error::out_of_memory:
        return "out of memory";
      }
    return "unknown error";
  }
}

#endif
