// OS/2 and Windows bitmaps (BMP, DIB).

#if ! defined(rastkit_dib_h)
#define rastkit_dib_h 1

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/cancel_check.h"
#include "base/raster_error.h"
#include "codec/buffers.h"
#include "codec/dib_embedded.h"
#include "codec/samples.h"

namespace rastkit
{
  // The variants a bitmap is written in.  Their values are the variant
  // codes of the library's interface.
  enum class dib_variant
  {
    windows = 1, // BITMAPINFOHEADER (40 bytes), palette of exactly the
                 // colours used, 4 bytes each
    os2 = 2      // OS/2 1.x BITMAPCOREHEADER (12 bytes), palette of
                 // 2^depth entries, 3 bytes each
  };

  // Compression codes of the info header.
  enum dib_compression : std::uint32_t
  {
    bi_rgb = 0,
    bi_rle8 = 1,
    bi_rle4 = 2,
    bi_bitfields = 3,     // at 1 bit in an OS/2 2.x header: Huffman 1D
    bi_rle24_or_jpeg = 4, // OS/2 RLE24 at 24 bits, a JPEG stream at 0
    bi_png = 5,           // a PNG stream, at 0 bits
    bi_alphabitfields = 6
  };

  // A bitmap's headers and palette, as far as they are read.
  struct dib_info
  {
    std::uint32_t pixel_offset = 0;
    std::uint32_t header_size = 0; // of the info header
    std::int64_t width = 0;
    std::int64_t height = 0; // negative for top-down rows
    std::uint32_t planes = 0;
    std::uint32_t bpp = 0;
    std::uint32_t compression = bi_rgb;
    std::uint32_t image_size = 0;
    std::int32_t x_pixels_per_meter = 0;
    std::int32_t y_pixels_per_meter = 0;
    std::uint32_t colors_used = 0;
    std::uint32_t colors_important = 0;
    // Red, green, blue and alpha, as they apply to 16- and 32-bit pixels:
    // from the file with bit fields, else the fixed ones (no alpha).
    std::uint32_t masks[4] = { 0, 0, 0, 0 };
    // Red, green and blue of each palette entry, 8 bits each.
    std::vector<std::uint8_t> palette;
    std::uint32_t palette_entry_bytes = 4;
    std::uint64_t bytes_read = 0; // headers and palette
    // The colour space of a Windows 4 or 5 header (dib_color_space), and
    // where its profile lies, from the start of the info header, and its
    // size; no colour space (has_color_space false) before them.
    bool has_color_space = false;
    std::uint32_t color_space = 0;
    std::uint32_t profile_offset = 0;
    std::uint32_t profile_size = 0;
    // A JPEG or PNG stream in place of the pixels: its bytes and the
    // layout they decode to, once find_dib_pixels has read them.
    std::vector<unsigned char> embedded;
    sample_layout embedded_layout;
  };

  // The colour spaces of a Windows 4 or 5 header, as the four characters
  // of their names read as a big-endian number.
  enum dib_color_space : std::uint32_t
  {
    lcs_calibrated_rgb = 0,
    lcs_srgb = 0x73524742,                // 'sRGB'
    lcs_windows_color_space = 0x57696E20, // 'Win '
    profile_linked = 0x4C494E4B,          // 'LINK': a profile's file name
    profile_embedded = 0x4D424544         // 'MBED': a profile's bytes
  };

  // Whether a file that starts with the bytes B0, B1 is a bitmap ("BM").
  constexpr bool
  is_dib_magic (int b0, int b1)
  {
    return b0 == 'B' && b1 == 'M';
  }

  // Reads the headers and the palette from the current position of FP (the
  // start of the file) and checks them; nothing of the pixels is read.
  raster_error read_dib_header (std::FILE* fp, dib_info& info);

  // What read_dib_rows gives: indices for 1 to 8 bits, else 8-bit red,
  // green and blue, and alpha when bit fields give it a mask or when the
  // pixels are uncompressed 32-bit ones (ALPHA_UNLESS_ALL_ZERO: their
  // fourth byte, padding when it is 0 in every pixel); for 64-bit pixels
  // 16-bit sRGB red, green and blue and 16-bit alpha (sample_bytes 2,
  // maxval 65535); for a JPEG or PNG stream, once find_dib_pixels has read
  // it, what it holds (grey or RGB, alpha, 8 or 16 bits: embedded_layout),
  // and 8-bit RGB before.
  sample_layout dib_sample_layout (const dib_info& info);

  // Moves FP, after read_dib_header, to the pixels, and checks that a
  // regular file is long enough for them, so that a caller may then
  // allocate for the image.  A JPEG or PNG stream is read whole into
  // INFO.embedded, and its header must give the bitmap's size: then
  // dib_sample_layout gives what the stream decodes to.
  raster_error find_dib_pixels (std::FILE* fp, dib_info& info);

  // Reads the profile that INFO's header places in the file (its bytes, or
  // a linked profile's file name ending in a NUL) into BYTES: empty when
  // there is none.  FP must be a regular file, which is read from where
  // the profile lies; its position is lost.
  raster_error read_dib_profile (std::FILE* fp, const dib_info& info,
                                 std::vector<unsigned char>& bytes);

  // Decodes the pixels, after find_dib_pixels, into SINK.  Pixels that a
  // compressed image leaves unset are index 0 (black in true colour).
  raster_error read_dib_rows (std::FILE* fp, const dib_info& info,
                              row_sink& sink, cancel_check cancel = nullptr);

  // Reads a bitmap from the current position of FP: every header variant
  // in use (OS/2 1.x and 2.x, Windows 3 to 5), depths 1, 2, 4, 8, 16, 24,
  // 32 and 64, RLE4, RLE8, OS/2 RLE24 and OS/2 Huffman 1D (compression 3
  // at 1 bit, white runs index 0, black runs index 1), bit fields,
  // top-down rows.  Palette images keep their palette and indices (a
  // palette is extended with black to cover any index beyond it);
  // true-colour images get the colormap of their distinct colours, so
  // that nothing is lost.  64-bit pixels, linear light in fixed point
  // (8192 is 1), are clamped to 0..1 and turned into 16-bit sRGB, the
  // colormap exact at 16 bits.  Alpha goes to IMAGE.alpha when bit fields
  // give it a mask, when some pixel of an uncompressed 32-bit image has a
  // fourth byte other than 0, and always for 64-bit pixels (2 bytes a
  // sample, clamped and scaled to 0..65535).  A JPEG or PNG stream gives
  // what it holds: grey as indices into the grey levels of its depth,
  // colour as the colormap of its distinct colours, and its alpha.
  // Huffman codes that do not decode to whole rows, and streams that their
  // library finds corrupt, are bad data.
  raster_error read_dib (std::FILE* fp, indexed_image& image,
                         cancel_check cancel = nullptr);

  // The bitmap writer.  Writes an image given as rows of 8-bit samples:
  // indices into PALETTE (red, green and blue of each entry, 1 to 256
  // entries) at the smallest depth of 1, 4 or 8 bits that holds them, the
  // palette of exactly those entries (of 2^depth for OS/2, black after
  // them); grey as 8-bit indices into a palette of the 256 greys; bilevel
  // (0 black, 1 white) at 1 bit; true colour at 24 bits; true colour with
  // alpha at 32 bits with bit fields and a BITMAPV5HEADER (Windows only).
  // With RLE (Windows only), a palette image is compressed, RLE4 up to 16
  // entries (bilevel included), RLE8 above; true colour has no run-length
  // encoding and is refused as unsupported.  Every index must be below the
  // number of entries.  An OS/2 bitmap holds at most 65535 rows and
  // columns.  With FP null, only checks that the image can be written so.
  raster_error write_dib_samples (std::FILE* fp, dib_variant variant,
                                  const sample_layout& layout,
                                  const std::vector<std::uint8_t>& palette,
                                  bool rle, row_source& rows,
                                  cancel_check cancel = nullptr);

  // Writes PIXELS, indices into the COLORS colours of COLORMAP, through
  // write_dib_samples: a palette image of exactly the COLORS colours, or
  // 24-bit true colour for more than 256.  Components are stored as
  // round (v x 255).  An index of PIXELS at or above COLORS is a bad
  // value, found before anything is written.  With FP null, only checks
  // that the image can be written so, the indices aside.
  raster_error write_dib (std::FILE* fp, dib_variant variant,
                          const double* colormap, std::int32_t colors,
                          const pixel_header* pixels,
                          cancel_check cancel = nullptr);
}

#endif
