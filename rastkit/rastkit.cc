// The Octave side of rastkit: values to buffers and back, and the read and
// write operations in the form the image modules call them.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <algorithm>
#include <cmath>
#include <new>

#include "rastkit.h"

#include "codec/dib.h"
#include "codec/pnm.h"
#include "codec/ps.h"

namespace
{
  using namespace rastkit;

  // The buffers of the latest read, which belong to the library.
  struct read_buffers
  {
    colormap_ptr colormap;
    pixels_ptr pixels;
  };

  read_buffers&
  latest_read ()
  {
    static read_buffers buffers;
    return buffers;
  }

  // Nothing may throw out of the library: an exception (a failed
  // allocation, in Octave's conversions or the codec's buffers) becomes the
  // failure value ON_EXCEPTION.
  template <typename F, typename R>
  R
  without_exceptions (F f, R on_exception)
  {
    try
      {
        return f ();
      }
    catch (...)
      {
        return on_exception;
      }
  }

  // A pixel buffer of the size a write is told.
  bool
  fits (std::int32_t columns, std::int32_t rows, const rastkit_pixels* pixels)
  {
    return pixels && pixels->rows == rows && pixels->columns == columns;
  }

  bool
  is_real_2d_numeric (const octave_value& v)
  {
    return v.isnumeric () && v.isreal () && ! v.issparse () && v.ndims () == 2;
  }

  // Rows per band when converting between Octave's column-major matrices
  // and the row-major pixel buffer: enough for runs of 16 or more along a
  // column, and a band of the buffer that stays in the cache.
  std::size_t
  band_rows (std::size_t cols, std::size_t index_bytes)
  {
    return std::max<std::size_t> (16, (256 * 1024) / (cols * index_bytes));
  }

  int
  index_bytes_for (std::int32_t colors)
  {
    return colors <= 256 ? 1 : colors <= 65536 ? 2 : 4;
  }

  // Stores the column-major indices of IMG, less OFFSET, as the row-major
  // pixel buffer; false at the first index outside 0..COLORS-1 or not whole.
  template <typename T, typename Index>
  bool
  store_indices (const T* img, std::size_t rows, std::size_t cols,
                 double offset, std::int32_t colors, Index* out)
  {
    const double limit = colors;
    const std::size_t band = band_rows (cols, sizeof (Index));
    for (std::size_t r0 = 0; r0 < rows; r0 += band)
      {
        std::size_t n = std::min (band, rows - r0);
        for (std::size_t c = 0; c < cols; c++)
          for (std::size_t r = r0; r < r0 + n; r++)
            {
              double v = double (img[c * rows + r]) - offset;
              if (! (v >= 0 && v < limit) || v != std::floor (v))
                return false;
              out[r * cols + c] = Index (v);
            }
      }
    return true;
  }

  template <typename T>
  bool
  store_pixels (const T* img, std::size_t rows, std::size_t cols, double offset,
                std::int32_t colors, pixel_header* pixels)
  {
    unsigned char* data = pixel_data (pixels);
    switch (pixels->index_bytes)
      {
      case 1:
        return store_indices (img, rows, cols, offset, colors, data);
      case 2:
        return store_indices (img, rows, cols, offset, colors,
                              reinterpret_cast<std::uint16_t*> (data));
      default:
        return store_indices (img, rows, cols, offset, colors,
                              reinterpret_cast<std::uint32_t*> (data));
      }
  }

  template <typename Index>
  void
  indices_to_matrix (const Index* in, double offset, std::size_t rows,
                     std::size_t cols, double* out)
  {
    const std::size_t band = band_rows (cols, sizeof (Index));
    for (std::size_t r0 = 0; r0 < rows; r0 += band)
      {
        std::size_t n = std::min (band, rows - r0);
        for (std::size_t c = 0; c < cols; c++)
          {
            double* dst = out + c * rows + r0;
            const Index* src = in + r0 * cols + c;
            for (std::size_t r = 0; r < n; r++)
              dst[r] = src[r * cols] + offset;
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
          return nullptr;
        for (std::size_t i = 0; i < n; i++)
          for (std::size_t j = 0; j < 3; j++)
            {
              double v = values.xelem (i + j * n);
              if (! (v >= 0 && v <= 1))
                return nullptr;
              buffer[3 * i + j] = v;
            }
        *colors = std::int32_t (n);
        if (variant)
          *variant = std::int32_t (pnm_variant_for (buffer.get (), *colors));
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
        pixels_ptr pixels = allocate_pixels (r, c, index_bytes_for (colors));
        if (! pixels)
          return nullptr;

        bool ok;
        if (img.is_double_type ())
          ok = store_pixels (img.array_value ().data (), r, c, 1, colors,
                             pixels.get ());
        else if (img.is_single_type ())
          ok = store_pixels (img.float_array_value ().data (), r, c, 1, colors,
                             pixels.get ());
        else if (img.is_uint8_type ())
          ok = store_pixels (img.uint8_array_value ().data (), r, c, 0, colors,
                             pixels.get ());
        else if (img.is_uint16_type ())
          ok = store_pixels (img.uint16_array_value ().data (), r, c, 0, colors,
                             pixels.get ());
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

namespace
{
  bool
  is_dib_variant (std::int32_t variant)
  {
    return variant == RASTKIT_DIB_WINDOWS || variant == RASTKIT_DIB_OS2;
  }

  bool
  is_anymap_variant (std::int32_t variant)
  {
    return variant >= RASTKIT_PBM && variant <= RASTKIT_PPM16;
  }

  // A write through ENCODE, once its variant and buffer are known fit.
  template <typename Encode>
  int
  write_with (Encode encode, bool variant_known, std::int32_t columns,
              std::int32_t rows, const rastkit_pixels* pixels)
  {
    if (! variant_known || ! fits (columns, rows, pixels))
      return int (raster_error::bad_value);
    return int (without_exceptions (encode, raster_error::out_of_memory));
  }

  // A read through DECODE, whose buffers the library keeps.
  template <typename Decode>
  int
  read_with (Decode decode, std::FILE* stream, std::int32_t* columns,
             std::int32_t* rows, std::int32_t* first, std::int32_t* last,
             double** colormap, rastkit_pixels** pixels)
  {
    read_buffers& kept = latest_read ();
    kept = read_buffers ();

    indexed_image image;
    raster_error e = without_exceptions (
        [&] () { return decode (stream, image); }, raster_error::out_of_memory);
    if (e != raster_error::none)
      return int (e);

    *columns = image.pixels->columns;
    *rows = image.pixels->rows;
    *first = 0;
    *last = image.colors - 1;
    kept.colormap = std::move (image.colormap);
    kept.pixels = std::move (image.pixels);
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
  return write_with (
      [&] () {
        return write_dib (stream, dib_flavor (variant), colormap, colors,
                          pixels);
      },
      is_dib_variant (variant), columns, rows, pixels);
}

int
rastkit_write_anymap (std::FILE* stream, std::int32_t variant,
                      std::int32_t columns, std::int32_t rows,
                      const rastkit_pixels* pixels, std::int32_t colors,
                      const double* colormap)
{
  return write_with (
      [&] () {
        return write_pnm (stream, pnm_variant (variant), colormap, colors,
                          pixels);
      },
      is_anymap_variant (variant), columns, rows, pixels);
}

int
rastkit_write_postscript (std::FILE* stream, std::int32_t variant,
                          std::int32_t columns, std::int32_t rows,
                          const rastkit_pixels* pixels, std::int32_t colors,
                          const double* colormap)
{
  return write_with (
      [&] () {
        return write_postscript (stream, pnm_variant (variant), colormap,
                                 colors, pixels);
      },
      is_anymap_variant (variant), columns, rows, pixels);
}

int
rastkit_read_dib (std::FILE* stream, std::int32_t* columns, std::int32_t* rows,
                  std::int32_t* first, std::int32_t* last, double** colormap,
                  rastkit_pixels** pixels)
{
  return read_with (read_dib, stream, columns, rows, first, last, colormap,
                    pixels);
}

int
rastkit_read_anymap (std::FILE* stream, std::int32_t* columns,
                     std::int32_t* rows, std::int32_t* first,
                     std::int32_t* last, double** colormap,
                     rastkit_pixels** pixels)
{
  return read_with (read_pnm, stream, columns, rows, first, last, colormap,
                    pixels);
}

void
rastkit_colormap_to_matrix (Matrix& map, const double* colormap,
                            std::int32_t first, std::int32_t last)
{
  const std::size_t n = std::size_t (last - first) + 1;
  double* out = map.fortran_vec ();
  for (std::size_t k = 0; k < n; k++)
    for (std::size_t j = 0; j < 3; j++)
      out[k + j * n] = colormap[3 * (first + k) + j];
}

void
rastkit_pixels_to_matrix (Matrix& img, const rastkit_pixels* pixels,
                          std::int32_t first, std::int32_t rows,
                          std::int32_t columns)
{
  const double offset = 1.0 - first;
  const unsigned char* data = pixel_data (pixels);
  double* out = img.fortran_vec ();
  switch (pixels->index_bytes)
    {
    case 1:
      indices_to_matrix (data, offset, rows, columns, out);
      break;
    case 2:
      indices_to_matrix (reinterpret_cast<const std::uint16_t*> (data), offset,
                         rows, columns, out);
      break;
    default:
      indices_to_matrix (reinterpret_cast<const std::uint32_t*> (data), offset,
                         rows, columns, out);
      break;
    }

  read_buffers& kept = latest_read ();
  if (pixels == kept.pixels.get ())
    kept = read_buffers ();
}
