// Images as their files store them: rows of samples, for callers that want
// the samples themselves (a grey level, a colour and its alpha) rather
// than an indexed image.
//
// A decoder first reads the header and reports the image's layout; the
// caller then hands it a row_sink, and the decoder gives every row of the
// image to it exactly once, in the file's order (bitmaps mostly run from
// the bottom up), each as COLUMNS x channels () samples, a pixel's samples
// together.  A sample takes SAMPLE_BYTES bytes (1, or 2 in the machine's
// byte order; 4 for the single-precision floats of a float map).

#if ! defined(rastkit_samples_h)
#define rastkit_samples_h 1

#include <cstdint>
#include <vector>

namespace rastkit
{
  enum class color_kind
  {
    indexed,  // one index into the palette
    bilevel,  // one sample, 0 or 1 (1 is white)
    grey,     // one sample, 0 to maxval
    truecolor // red, green and blue, 0 to maxval
  };

  struct sample_layout
  {
    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
    color_kind kind = color_kind::grey;
    bool alpha = false; // one more sample, the last, 0 to maxval
    // The alpha samples are padding unless one of them is not 0: a reader
    // that finds them all 0 gives no alpha.
    bool alpha_unless_all_zero = false;
    int sample_bytes = 1;       // 1, or 2 when maxval > 255
    std::uint32_t maxval = 255; // of every sample but an index or a float
    // Samples are floats (sample_bytes 4) of any value, with no maxval.
    bool floating = false;

    int
    channels () const
    {
      return (kind == color_kind::truecolor ? 3 : 1) + (alpha ? 1 : 0);
    }

    std::uint64_t
    row_bytes () const
    {
      return columns * std::uint64_t (channels ()) * sample_bytes;
    }
  };

  class row_sink
  {
  public:
    virtual ~row_sink () = default;

    // Row ROW (counted from the top) of the image.
    virtual void take_row (std::uint64_t row, const unsigned char* samples) = 0;

    // Room for the rows from FIRST on, one after the other, each laid out
    // as take_row receives it, where a decoder that reads rows in that
    // form may put COUNT of them at once instead of giving them to
    // take_row; the sink may lower COUNT to the rows it has room for.
    // Null, the default, when the sink takes its rows through take_row
    // alone.  The decoder calls rows_written once the rows are there.
    virtual unsigned char*
    room_for_rows (std::uint64_t first, std::uint64_t& count)
    {
      (void)first;
      (void)count;
      return nullptr;
    }

    virtual void
    rows_written (std::uint64_t first, std::uint64_t count)
    {
      (void)first;
      (void)count;
    }

    // Whether the sink takes the rows of a true-colour image with blue
    // first, as bitmaps store them (blue, green, red), from now on: a
    // decoder asks before the first row, and swaps red and blue itself for
    // a sink that does not.
    virtual bool
    accept_blue_first ()
    {
      return false;
    }
  };

  // What a writer reads the image from: it asks for every row once, in the
  // file's order, laid out as a row_sink receives them.
  class row_source
  {
  public:
    virtual ~row_source () = default;

    // Fills SAMPLES with row ROW (counted from the top).
    virtual void fill_row (std::uint64_t row, unsigned char* samples) = 0;

    // Whether fill_row gives rows whose values were checked (every index
    // within the palette, every sample within the maxval) before the first
    // byte was written, in the order the file stores them (a bitmap's blue
    // first, an anymap's two-byte samples most significant byte first), so
    // that a writer neither looks at them again nor reorders them.
    virtual bool
    gives_file_order () const
    {
      return false;
    }
  };
}

#endif
