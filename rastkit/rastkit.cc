// The Octave side of rastkit: values to buffers and back, and the read and
// write operations in the form the image modules call them.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include <octave/quit.h>

#include <sys/mman.h>
#include <unistd.h>

#include "base/second_thread.h"
#include "base/transpose.h"
#include "rastkit/rastkit.h"

#include "codec/anymap.h"
#include "codec/dib.h"
#include "codec/indices.h"
#include "codec/ps.h"

namespace
{
  using namespace rastkit;

  // The buffers of the latest read, which belong to the library.
  struct read_buffers
  {
    colormap_ptr colormap;
    pixels_ptr pixels;
    std::vector<unsigned char> alpha;
    int alpha_bytes = 0;
    bool alpha_bilevel = false;
  };

  read_buffers&
  latest_read ()
  {
    static read_buffers buffers;
    return buffers;
  }

  // Only two exceptions leave the library, both for Octave to handle: an
  // interrupt, and running out of memory (from Octave's conversions or the
  // codec's buffers).  Any other (an Octave conversion that fails) becomes
  // the failure value ON_EXCEPTION.
  template <typename F, typename R>
  R
  without_exceptions (F f, R on_exception)
  {
    try
      {
        return f ();
      }
    catch (const octave::interrupt_exception&)
      {
        throw;
      }
    catch (const std::bad_alloc&)
      {
        throw;
      }
    catch (...)
      {
        return on_exception;
      }
  }

  // The codec's cancel check: whether Octave has an interrupt (Ctrl-C)
  // waiting.  octave_quit throws it, which must not cross the codec; it is
  // noted here and thrown again once the codec has returned.
  bool interrupt_taken = false;

  bool
  interrupt_waiting ()
  {
    try
      {
        octave_quit ();
        return false;
      }
    catch (const octave::interrupt_exception&)
      {
        interrupt_taken = true;
        return true;
      }
  }

  // Runs a codec operation with the cancel check; an interrupt or a failed
  // allocation is thrown on as Octave's own, other failures are returned (an
  // unexpected exception counts as a failed allocation: the codec throws
  // nothing else on purpose).
  template <typename Operation>
  raster_error
  run_codec (Operation operation)
  {
    interrupt_taken = false;
    raster_error e
        = without_exceptions ([&] () { return operation (interrupt_waiting); },
                              raster_error::out_of_memory);
    if (e == raster_error::cancelled && interrupt_taken)
      throw octave::interrupt_exception ();
    if (e == raster_error::out_of_memory)
      throw std::bad_alloc ();
    return e;
  }

  // A pixel buffer of the size a write is told.
  bool
  fits (std::int32_t rows, std::int32_t columns, const rastkit_pixels* pixels)
  {
    return pixels && pixels->rows == rows && pixels->columns == columns;
  }

  bool
  is_real_2d_numeric (const octave_value& v)
  {
    return v.isnumeric () && v.isreal () && ! v.issparse () && v.ndims () == 2;
  }

  // Long conversions let an interrupt (Ctrl-C) through as it comes.
  void
  poll_interrupt ()
  {
    octave_quit ();
  }

  // Stores the column-major indices of IMG, less OFFSET, as the row-major
  // pixel buffer; false when one is outside 0..COLORS-1 or not whole.
  template <typename T>
  bool
  store_pixels (const T* img, std::size_t rows, std::size_t cols, double offset,
                std::int32_t colors, pixel_header* pixels)
  {
    unsigned char* data = pixel_data (pixels);
    switch (pixels->index_bytes)
      {
      case 1:
        return indices_from_numbers (img, rows, cols, offset, colors, data,
                                     poll_interrupt);
      case 2:
        return indices_from_numbers (img, rows, cols, offset, colors,
                                     reinterpret_cast<std::uint16_t*> (data),
                                     poll_interrupt);
      default:
        return indices_from_numbers (img, rows, cols, offset, colors,
                                     reinterpret_cast<std::uint32_t*> (data),
                                     poll_interrupt);
      }
  }

  // A read's buffers give their pages back to the system as the matrices
  // take their contents, a part at a time, so that a buffer and its
  // matrix are never held whole together: the colormap of a colour per
  // pixel is three times the size of the pixels' matrix.  The blocks stay
  // allocated until they are released; the pages given back read as zeros.
  std::uintptr_t
  page_size ()
  {
    static const std::uintptr_t page = std::uintptr_t (sysconf (_SC_PAGESIZE));
    return page;
  }

  std::uintptr_t
  page_floor (const void* p)
  {
    return reinterpret_cast<std::uintptr_t> (p) / page_size () * page_size ();
  }

  std::uintptr_t
  page_ceil (const void* p)
  {
    return (reinterpret_cast<std::uintptr_t> (p) + page_size () - 1)
           / page_size () * page_size ();
  }

  // Gives back the pages from FROM to TO, addresses at page boundaries
  // within BLOCK, memory of the library's own.
  void
  give_back (const void* block, std::uintptr_t from, std::uintptr_t to)
  {
    if (to <= from)
      return;
    char* first = const_cast<char*> (static_cast<const char*> (block))
                  + (from - reinterpret_cast<std::uintptr_t> (block));
    madvise (first, to - from, MADV_DONTNEED);
  }

  // IN, the indices, into OUT, bands of whole tiles of about a MiB of
  // indices at a time; when GIVE_BACK, each band's pages are given back
  // once it is in OUT.
  template <typename Index>
  void
  indices_to_matrix (const Index* in, double offset, std::size_t rows,
                     std::size_t cols, double* out, bool give_back_pages)
  {
    auto to_value = [offset] (Index i) { return i + offset; };
    const std::size_t tiles_per_band = std::max<std::size_t> (
        1,
        transpose::band_bytes / (cols * sizeof (Index) * transpose::tile_rows));
    const std::size_t band = tiles_per_band * transpose::tile_rows;
    std::uintptr_t given_back_to = page_ceil (in);
    rastkit::second_thread helper (rows * cols * sizeof (double)
                                   >= rastkit::second_thread_bytes);
    for (std::size_t r0 = 0; r0 < rows; r0 += band)
      {
        const std::size_t n = std::min (band, rows - r0);
        transpose::scatter_tiles_shared (helper, in + r0 * cols, cols, n, cols,
                                         1, r0, rows, &out, to_value,
                                         poll_interrupt);
        if (give_back_pages)
          {
            const std::uintptr_t read_to = page_floor (in + (r0 + n) * cols);
            give_back (in, given_back_to, read_to);
            given_back_to = std::max (given_back_to, read_to);
          }
      }
  }
}

double*
rastkit_colormap_from_value (octave_value colormap, std::int32_t* colors,
                             std::int32_t* variant)
{
  return without_exceptions (
      [&] () -> double* {
        if (! is_real_2d_numeric (colormap) || colormap.columns () != 3
            || colormap.rows () < 1 || colormap.rows () > INT32_MAX)
          return nullptr;
        const NDArray values = colormap.array_value ();
        const std::size_t n = colormap.rows ();
        colormap_ptr buffer = allocate_colormap (n);
        if (! buffer)
          throw std::bad_alloc ();
        for (std::size_t i = 0; i < n; i++)
          for (std::size_t j = 0; j < 3; j++)
            {
              double v = values.xelem (octave_idx_type (i + j * n));
              if (! (v >= 0 && v <= 1))
                return nullptr;
              buffer[3 * i + j] = v;
            }
        *colors = std::int32_t (n);
        if (variant)
          *variant = std::int32_t (anymap_variant_for (buffer.get (), *colors));
        return buffer.release ();
      },
      static_cast<double*> (nullptr));
}

rastkit_pixels*
rastkit_pixels_from_value (octave_value img, std::int32_t colors,
                           std::int32_t* rows, std::int32_t* columns)
{
  return without_exceptions (
      [&] () -> rastkit_pixels* {
        if (! is_real_2d_numeric (img) || img.isempty () || colors < 1)
          return nullptr;
        const std::size_t r = img.rows ();
        const std::size_t c = img.columns ();
        if (! dimensions_allowed (r, c))
          return nullptr;
        pixels_ptr pixels = allocate_pixels (r, c, index_bytes_for (colors));
        if (! pixels)
          throw std::bad_alloc ();

        bool ok;
        if (img.is_double_type ())
          ok = store_pixels (img.array_value ().data (), r, c, 1, colors,
                             pixels.get ());
        else if (img.is_single_type ())
          ok = store_pixels (img.float_array_value ().data (), r, c, 1, colors,
                             pixels.get ());
        else if (img.is_uint8_type ())
          ok = store_pixels (reinterpret_cast<const std::uint8_t*> (
                                 img.uint8_array_value ().data ()),
                             r, c, 0, colors, pixels.get ());
        else if (img.is_uint16_type ())
          ok = store_pixels (reinterpret_cast<const std::uint16_t*> (
                                 img.uint16_array_value ().data ()),
                             r, c, 0, colors, pixels.get ());
        else
          ok = false;
        if (! ok)
          return nullptr;

        *rows = std::int32_t (r);
        *columns = std::int32_t (c);
        return pixels.release ();
      },
      static_cast<rastkit_pixels*> (nullptr));
}

const char*
rastkit_error_id (int reason)
{
  switch (reason)
    {
    case RASTKIT_READ_FAILED:
      return "rastkit:read-failed";
    case RASTKIT_TRUNCATED:
      return "rastkit:truncated";
    case RASTKIT_NOT_THIS_FORMAT:
      return "rastkit:not-this-format";
    case RASTKIT_BAD_HEADER:
      return "rastkit:bad-header";
    case RASTKIT_UNSUPPORTED:
      return "rastkit:unsupported";
    case RASTKIT_TOO_LARGE:
      return "rastkit:too-large";
    case RASTKIT_BAD_VALUE:
      return "rastkit:bad-value";
    case RASTKIT_WRITE_FAILED:
      return "rastkit:write-failed";
    case RASTKIT_BAD_DATA:
      return "rastkit:bad-data";
    case RASTKIT_BAD_CODE:
      return "rastkit:bad-code";
    case RASTKIT_ROW_TOO_LONG:
      return "rastkit:row-too-long";
    case RASTKIT_ROW_TOO_SHORT:
      return "rastkit:row-too-short";
    default:
      return "rastkit:failed";
    }
}

const char*
rastkit_error_text (int reason)
{
  switch (reason)
    {
    case RASTKIT_READ_FAILED:
      return "error reading the file";
    case RASTKIT_TRUNCATED:
      return "file is truncated";
    case RASTKIT_NOT_THIS_FORMAT:
      return "not a file of this format";
    case RASTKIT_BAD_HEADER:
      return "invalid header";
    case RASTKIT_UNSUPPORTED:
      return "a variant of the format that is not supported";
    case RASTKIT_TOO_LARGE:
      return "image too large";
    case RASTKIT_BAD_VALUE:
      return "a sample above the maxval";
    case RASTKIT_WRITE_FAILED:
      return "error writing the file";
    case RASTKIT_BAD_DATA:
      return "compressed data that does not decode";
    case RASTKIT_BAD_CODE:
      return "a code that matches none of the compression's";
    case RASTKIT_ROW_TOO_LONG:
      return "a row whose codes pass the image's width";
    case RASTKIT_ROW_TOO_SHORT:
      return "a row that an end-of-line code cuts short";
    default:
      return "failed";
    }
}

int
rastkit_run (const std::function<raster_error (cancel_check)>& operation)
{
  return int (run_codec (operation));
}

namespace
{
  // The interface's codes are the values of the codec's enums.
  static_assert (RASTKIT_READ_FAILED == int (raster_error::read_failed)
                 && RASTKIT_TRUNCATED == int (raster_error::truncated)
                 && RASTKIT_NOT_THIS_FORMAT
                        == int (raster_error::not_this_format)
                 && RASTKIT_BAD_HEADER == int (raster_error::bad_header)
                 && RASTKIT_UNSUPPORTED == int (raster_error::unsupported)
                 && RASTKIT_TOO_LARGE == int (raster_error::too_large)
                 && RASTKIT_BAD_VALUE == int (raster_error::bad_value)
                 && RASTKIT_WRITE_FAILED == int (raster_error::write_failed)
                 && RASTKIT_BAD_DATA == int (raster_error::bad_data)
                 && RASTKIT_BAD_CODE == int (raster_error::bad_code)
                 && RASTKIT_ROW_TOO_LONG == int (raster_error::row_too_long)
                 && RASTKIT_ROW_TOO_SHORT == int (raster_error::row_too_short));
  static_assert (RASTKIT_DIB_WINDOWS == int (dib_variant::windows)
                 && RASTKIT_DIB_OS2 == int (dib_variant::os2));
  static_assert (RASTKIT_PBM == int (anymap_variant::pbm)
                 && RASTKIT_PGM == int (anymap_variant::pgm)
                 && RASTKIT_PPM == int (anymap_variant::ppm)
                 && RASTKIT_PGM16 == int (anymap_variant::pgm16)
                 && RASTKIT_PPM16 == int (anymap_variant::ppm16));

  std::optional<dib_variant>
  dib_variant_of (std::int32_t code)
  {
    if (code == RASTKIT_DIB_WINDOWS || code == RASTKIT_DIB_OS2)
      return dib_variant (code);
    return std::nullopt;
  }

  std::optional<anymap_variant>
  anymap_variant_of (std::int32_t code)
  {
    if (code >= RASTKIT_PBM && code <= RASTKIT_PPM16)
      return anymap_variant (code);
    return std::nullopt;
  }

  // PostScript takes the anymap codes: grey for the grey kinds.
  std::optional<ps_color_model>
  ps_color_model_of (std::int32_t code)
  {
    std::optional<anymap_variant> kind = anymap_variant_of (code);
    if (! kind)
      return std::nullopt;
    bool grey = kind != anymap_variant::ppm && kind != anymap_variant::ppm16;
    return grey ? ps_color_model::grey : ps_color_model::rgb;
  }

  // A write through ENCODE, once the variant is known and the pixel buffer
  // has the size the write is told.
  template <typename Encode, typename Variant>
  int
  write_with (Encode encode, std::FILE* stream, std::optional<Variant> variant,
              std::int32_t rows, std::int32_t columns,
              const rastkit_pixels* pixels, std::int32_t colors,
              const double* colormap)
  {
    if (! variant || ! fits (rows, columns, pixels))
      return int (raster_error::bad_value);
    return int (run_codec ([&] (cancel_check cancel) {
      return encode (stream, *variant, colormap, colors, pixels, cancel);
    }));
  }

  // A read through DECODE, whose buffers the library keeps.
  template <typename Decode>
  int
  read_with (Decode decode, std::FILE* stream, std::int32_t* rows,
             std::int32_t* columns, std::int32_t* first, std::int32_t* last,
             double** colormap, rastkit_pixels** pixels)
  {
    read_buffers& kept = latest_read ();
    kept = read_buffers ();

    indexed_image image;
    raster_error e = run_codec (
        [&] (cancel_check cancel) { return decode (stream, image, cancel); });
    if (e != raster_error::none)
      return int (e);

    *rows = image.pixels->rows;
    *columns = image.pixels->columns;
    *first = 0;
    *last = image.colors - 1;
    kept.colormap = std::move (image.colormap);
    kept.pixels = std::move (image.pixels);
    kept.alpha = std::move (image.alpha);
    kept.alpha_bytes = image.alpha_bytes;
    kept.alpha_bilevel = image.alpha_bilevel;
    *colormap = kept.colormap.get ();
    *pixels = kept.pixels.get ();
    return 0;
  }
}

int
rastkit_write_dib (std::FILE* stream, std::int32_t variant,
                   std::int32_t columns, std::int32_t rows,
                   const rastkit_pixels* pixels, std::int32_t colors,
                   const double* colormap)
{
  return write_with (write_dib, stream, dib_variant_of (variant), rows, columns,
                     pixels, colors, colormap);
}

int
rastkit_write_anymap (std::FILE* stream, std::int32_t variant,
                      std::int32_t columns, std::int32_t rows,
                      const rastkit_pixels* pixels, std::int32_t colors,
                      const double* colormap)
{
  return write_with (write_anymap, stream, anymap_variant_of (variant), rows,
                     columns, pixels, colors, colormap);
}

int
rastkit_write_postscript (std::FILE* stream, std::int32_t variant,
                          std::int32_t columns, std::int32_t rows,
                          const rastkit_pixels* pixels, std::int32_t colors,
                          const double* colormap)
{
  return write_with (write_postscript, stream, ps_color_model_of (variant),
                     rows, columns, pixels, colors, colormap);
}

int
rastkit_read_dib (std::FILE* stream, std::int32_t* columns, std::int32_t* rows,
                  std::int32_t* first, std::int32_t* last, double** colormap,
                  rastkit_pixels** pixels)
{
  return read_with (read_dib, stream, rows, columns, first, last, colormap,
                    pixels);
}

int
rastkit_read_anymap (std::FILE* stream, std::int32_t* columns,
                     std::int32_t* rows, std::int32_t* first,
                     std::int32_t* last, double** colormap,
                     rastkit_pixels** pixels)
{
  return read_with (read_anymap, stream, rows, columns, first, last, colormap,
                    pixels);
}

void
rastkit_colormap_to_matrix (Matrix& map, const double* colormap,
                            std::int32_t first, std::int32_t last)
{
  const std::size_t n = std::size_t (last - first) + 1;
  double* out = map.fortran_vec ();
  read_buffers& kept = latest_read ();
  const bool own = colormap == kept.colormap.get ();
  // From the last colour back, a MiB of colours at a time, each part's
  // pages given back once it is in MAP.
  constexpr std::size_t part = transpose::band_bytes / (3 * sizeof (double));
  std::uintptr_t given_back_from = page_floor (colormap + 3 * (first + n));
  for (std::size_t end = n; end > 0;)
    {
      const std::size_t begin = end > part ? end - part : 0;
      for (std::size_t k = begin; k < end; k++)
        for (std::size_t j = 0; j < 3; j++)
          out[k + j * n] = colormap[3 * (first + k) + j];
      if (own)
        {
          const std::uintptr_t read_from
              = page_ceil (colormap + 3 * (first + begin));
          give_back (colormap, read_from, given_back_from);
          given_back_from = std::min (given_back_from, read_from);
        }
      end = begin;
    }

  // The rest goes now, so that it is not held together with the pixels'
  // matrix.
  if (own)
    kept.colormap.reset ();
}

void
rastkit_pixels_to_matrix (Matrix& img, const rastkit_pixels* pixels,
                          std::int32_t first, std::int32_t rows,
                          std::int32_t columns)
{
  const double offset = 1.0 - first;
  const unsigned char* data = pixel_data (pixels);
  double* out = img.fortran_vec ();
  read_buffers& kept = latest_read ();
  const bool own = pixels == kept.pixels.get ();
  switch (pixels->index_bytes)
    {
    case 1:
      indices_to_matrix (data, offset, rows, columns, out, own);
      break;
    case 2:
      indices_to_matrix (reinterpret_cast<const std::uint16_t*> (data), offset,
                         rows, columns, out, own);
      break;
    default:
      indices_to_matrix (reinterpret_cast<const std::uint32_t*> (data), offset,
                         rows, columns, out, own);
      break;
    }

  if (own)
    kept = read_buffers ();
}

namespace
{
  template <typename Array>
  octave_value
  alpha_matrix (const read_buffers& kept)
  {
    using sample = typename Array::element_type;
    const std::size_t rows = kept.pixels->rows;
    const std::size_t columns = kept.pixels->columns;
    const dim_vector dims (static_cast<octave_idx_type> (rows),
                           static_cast<octave_idx_type> (columns));
    Array alpha (dims);
    const auto* samples = reinterpret_cast<const typename std::conditional<
        sizeof (sample) == 2, std::uint16_t, std::uint8_t>::type*> (
        kept.alpha.data ());
    sample* plane = alpha.fortran_vec ();
    transpose::scatter_tiles (
        samples, rows, columns, 1, 0, rows, &plane,
        [] (auto v) { return sample (v); }, poll_interrupt);
    return alpha;
  }
}

octave_value
rastkit_read_alpha ()
{
  const read_buffers& kept = latest_read ();
  if (kept.alpha.empty () || ! kept.pixels)
    return Matrix ();
  if (kept.alpha_bilevel)
    return alpha_matrix<boolNDArray> (kept);
  if (kept.alpha_bytes == 2)
    return alpha_matrix<uint16NDArray> (kept);
  return alpha_matrix<uint8NDArray> (kept);
}

void
rastkit_release_read ()
{
  latest_read () = read_buffers ();
}
