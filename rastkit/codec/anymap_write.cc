// Writing portable anymaps: raw PBM, PGM and PPM.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <algorithm>
#include <cstdio>
#include <vector>

#include "anymap.h"
#include "levels.h"
#include "stream_io.h"

namespace rastkit
{
  namespace
  {
    // Chooses a raw portable anymap variant for an indexed image and its colormap, then writes it.
    // anymap_variant_for picks the narrowest variant the colours allow. write_anymap rejects a
    // colormap the given variant cannot hold, and with a null stream it returns after that check.
    // Otherwise it encodes each colour once and writes the header, then each row looked up from
    // the pixels' indices.
    bool
    is_grey (const double* rgb)
    {
      return rgb[0] == rgb[1] && rgb[1] == rgb[2];
    }

    bool
    is_black_or_white (const double* rgb)
    {
      return is_grey (rgb) && (rgb[0] == 0 || rgb[0] == 1);
    }
  }

  anymap_variant
  anymap_variant_for (const double* colormap, std::int32_t colors)
  {
    // Each flag is cleared by the first colour that breaks it, so with no colours the result is
    // PBM.
    bool bilevel = true, grey = true, exact8 = true, exact16 = true;
    for (std::int32_t i = 0; i < colors; i++)
      {
        const double* rgb = colormap + 3 * i;
        bilevel = bilevel && is_black_or_white (rgb);
        grey = grey && is_grey (rgb);
        for (int j = 0; j < 3; j++)
          {
            exact8 = exact8 && is_level (rgb[j], 255);
            exact16 = exact16 && is_level (rgb[j], 65535);
          }
      }
    if (bilevel)
      return anymap_variant::pbm;
    // A level k / 255 is also the level 257k / 65535, so exact8 implies exact16, and 16 bits are
    // chosen only when needed. A component of 1 / 65535 gives pgm16 or ppm16; one of 0.5 is a
    // level of neither and keeps 8 bits.
    const bool wide = exact16 && ! exact8;
    if (grey)
      return wide ? anymap_variant::pgm16 : anymap_variant::pgm;
    return wide ? anymap_variant::ppm16 : anymap_variant::ppm;
  }

  std::uint32_t
  anymap_maxval_for (const double* colormap, std::int32_t colors)
  {
    // When common is zero or divides 255, the result is 255: a common value of 3 gives 255, while
    // 1000 stays 1000.
    const std::uint32_t common
        = common_level_denominator (colormap, 3 * std::size_t (colors));
    // The levels of a divisor of 255 are 8-bit levels as well.
    return common == 0 || 255 % common == 0 ? 255 : common;
  }

  raster_error
  write_anymap (std::FILE* fp, anymap_variant variant, const double* colormap,
                std::int32_t colors, const pixel_header* pixels,
                cancel_check cancel)
  {
    if (! is_writable (pixels, colors))
      return raster_error::bad_value;
    const std::size_t width = pixels->columns;
    const std::size_t height = pixels->rows;

    const bool bilevel = variant == anymap_variant::pbm;
    const bool rgb
        = variant == anymap_variant::ppm || variant == anymap_variant::ppm16;
    // PBM takes only black and white, PGM only greys; PPM accepts any colour.
    for (std::int32_t i = 0; i < colors; i++)
      {
        const double* c = colormap + 3 * i;
        if ((bilevel && ! is_black_or_white (c)) || (! rgb && ! is_grey (c)))
          return raster_error::bad_value;
      }
    // A null stream makes the call only a check that the colormap fits the variant.
    if (! fp)
      return raster_error::none;

    // With maxval 1, level_of gives 0 for black and 1 for white.
    const std::uint32_t maxval
        = bilevel ? 1 : anymap_maxval_for (colormap, colors);
    // Above 255, each sample takes two bytes, most significant first.
    const bool wide = maxval > 255;
    const int channels = rgb ? 3 : 1;
    const int sample_bytes = wide ? 2 : 1;

    // Each colour's bytes in the file, worked out once.
    const std::size_t pixel_bytes = std::size_t (channels) * sample_bytes;
    std::vector<unsigned char> encoded (std::size_t (colors) * pixel_bytes);
    for (std::int32_t i = 0; i < colors; i++)
      {
        const double* c = colormap + 3 * i;
        unsigned char* out = encoded.data () + i * pixel_bytes;
        for (int j = 0; j < channels; j++)
          {
            std::uint32_t v = level_of (c[j], maxval);
            if (wide)
              {
                *out++ = (v >> 8) & 0xFF;
                *out++ = v & 0xFF;
              }
            else
              *out++ = v & 0xFF;
          }
      }

    char header[64];
    int n = bilevel ? std::snprintf (header, sizeof header, "P4\n%zu %zu\n",
                                     width, height)
                    : std::snprintf (header, sizeof header,
                                     "P%c\n%zu %zu\n%u\n", rgb ? '6' : '5',
                                     width, height, unsigned (maxval));
    if (raster_error e = write_all (fp, header, n); e != raster_error::none)
      return e;

    // A PBM row is padded to whole bytes: 10 pixels take 2 bytes, and pixel 9 lands on bit 0x40 of
    // the second.
    const std::size_t row_bytes
        = bilevel ? (width + 7) / 8 : width * pixel_bytes;
    std::vector<unsigned char> row (row_bytes);
    for (std::size_t y = 0; y < height; y++)
      {
        // A cancelled call leaves the rows written so far in the file.
        if (cancel_requested (cancel))
          return raster_error::cancelled;
        const std::size_t first = y * width;
        if (bilevel)
          {
            // A 1 bit is black.
            std::fill (row.begin (), row.end (), 0);
            for (std::size_t x = 0; x < width; x++)
              if (encoded[index_at (pixels, first + x)] == 0)
                row[x / 8] |= 0x80 >> (x % 8);
          }
        else
          for (std::size_t x = 0; x < width; x++)
            std::copy_n (encoded.data ()
                             + index_at (pixels, first + x) * pixel_bytes,
                         pixel_bytes, row.data () + x * pixel_bytes);
        if (raster_error e = write_all (fp, row.data (), row_bytes);
            e != raster_error::none)
          return e;
      }
    // Bytes still buffered by stdio that fail to reach the file are reported here.
    return std::fflush (fp) == 0 ? raster_error::none
                                 : raster_error::write_failed;
  }
}
