// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <algorithm>

#include "distinct_colors.h"
#include "true_color.h"

namespace rastkit
{
  namespace
  {
    // Sorts the distinct keys, makes their colormap (components of BITS
    // bits each) and replaces each key by its rank.
    template <typename Key, typename Out>
    raster_error
    index_by_sorting (const Key* keys, std::size_t n, int bits, double maxval,
                      indexed_image& image, Out* indices, cancel_check cancel)
    {
      std::vector<Key> sorted (keys, keys + n);
      std::sort (sorted.begin (), sorted.end ());
      if (cancel_requested (cancel))
        return raster_error::cancelled;
      sorted.erase (std::unique (sorted.begin (), sorted.end ()),
                    sorted.end ());
      image.colors = std::int32_t (sorted.size ());
      image.colormap = allocate_colormap (image.colors);
      if (! image.colormap)
        return raster_error::out_of_memory;
      const Key mask = (Key (1) << bits) - 1;
      double* out = image.colormap.get ();
      for (Key key : sorted)
        {
          *out++ = double ((key >> (2 * bits)) & mask) / maxval;
          *out++ = double ((key >> bits) & mask) / maxval;
          *out++ = double (key & mask) / maxval;
        }
      bool whole
          = for_each_band (n, cancel, [&] (std::size_t k, std::size_t end) {
              for (; k < end; k++)
                indices[k] = Out (
                    std::lower_bound (sorted.begin (), sorted.end (), keys[k])
                    - sorted.begin ());
            });
      return whole ? raster_error::none : raster_error::cancelled;
    }

    // Most of the time of indexing a large image goes to counting bits;
    // where the processor has an instruction for it, this loop uses it.
    __attribute__ ((target_clones ("popcnt", "default"))) void
    keys_to_indices (const distinct_colors& colors, std::uint32_t* keys,
                     std::size_t n)
    {
      for (std::size_t k = 0; k < n; k++)
        keys[k] = colors.index_of (keys[k]);
    }
  }

  raster_error
  index_rgb24 (indexed_image& image, double maxval, cancel_check cancel)
  {
    pixel_header* pixels = image.pixels.get ();
    auto* keys = reinterpret_cast<std::uint32_t*> (pixel_data (pixels));
    const std::size_t n = pixel_count (pixels);

    // Small images sort their colours; for large ones a table of all 2^24
    // colours is faster, and its set-up no longer matters.
    if (n < (std::size_t (1) << 16))
      return index_by_sorting (keys, n, 8, maxval, image, keys, cancel);

    distinct_colors colors;
    if (! for_each_band (n, cancel, [&] (std::size_t k, std::size_t end) {
          for (; k < end; k++)
            colors.add (keys[k]);
        }))
      return raster_error::cancelled;
    image.colors = std::int32_t (colors.count_and_rank ());
    image.colormap = allocate_colormap (image.colors);
    if (! image.colormap)
      return raster_error::out_of_memory;
    colors.fill_colormap (image.colormap.get (), maxval);
    bool whole
        = for_each_band (n, cancel, [&] (std::size_t k, std::size_t end) {
            keys_to_indices (colors, keys + k, end - k);
          });
    return whole ? raster_error::none : raster_error::cancelled;
  }

  raster_error
  index_rgb48 (const std::vector<std::uint64_t>& keys, indexed_image& image,
               double maxval, cancel_check cancel)
  {
    auto* indices
        = reinterpret_cast<std::uint32_t*> (pixel_data (image.pixels.get ()));
    return index_by_sorting (keys.data (), keys.size (), 16, maxval, image,
                             indices, cancel);
  }
}
