// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#include <sys/random.h>

#include "base/second_thread.h"
#include "codec/distinct_colors.h"
#include "codec/true_color.h"

namespace rastkit
{
  namespace
  {
    // IMAGE's pixel buffer, of 4-byte values, becomes indices of the
    // narrowest width for IMAGE.colors, a band at a time through REWRITE
    // (values, indices, width, first, end), and shrinks to that width.
    // Each index is written no further on than the value it replaces, so
    // the buffer is rewritten in place.
    //
    // A large image's bands are shared with a second thread, in pieces
    // that either may take in any order: the indices of a band must then
    // not land on values of the same band, which holds for every band but
    // the first few unless the width stays 4.
    template <typename Rewrite>
    raster_error
    narrow_indices (indexed_image& image, Rewrite rewrite, cancel_check cancel)
    {
      pixel_header* header = image.pixels.get ();
      unsigned char* data = pixel_data (header);
      const auto* values = reinterpret_cast<const std::uint32_t*> (data);
      const std::size_t n = pixel_count (header);
      const int width = index_bytes_for (std::size_t (image.colors));
      second_thread helper (n * sizeof *values >= second_thread_bytes);
      if (! for_each_band (n, cancel, [&] (std::size_t k, std::size_t end) {
            auto piece = [&] (std::size_t first, std::size_t last, bool) {
              rewrite (values, data, width, k + first, k + last);
            };
            const bool apart = width == 4 || end * width <= k * sizeof *values;
            const std::size_t step = std::size_t (1) << 16;
            helper.share (end - k, apart ? step : end - k, piece);
          }))
        return raster_error::cancelled;
      header->index_bytes = width;
      if (width < 4)
        {
          // A failed realloc leaves the block as it was.
          pixel_header* whole = image.pixels.release ();
          void* smaller = std::realloc (whole, sizeof (pixel_header)
                                                   + n * std::size_t (width));
          image.pixels.reset (smaller ? static_cast<pixel_header*> (smaller)
                                      : whole);
        }
      return raster_error::none;
    }

    // Values K to END - 1 of VALUES to the indices MAP (value), of WIDTH
    // bytes, in OUT.
    template <typename Map>
    inline void
    map_values (Map map, const std::uint32_t* values, unsigned char* out,
                int width, std::size_t k, std::size_t end)
    {
      switch (width)
        {
        case 1:
          for (; k < end; k++)
            out[k] = std::uint8_t (map (values[k]));
          break;
        case 2:
          for (auto* o = reinterpret_cast<std::uint16_t*> (out); k < end; k++)
            o[k] = std::uint16_t (map (values[k]));
          break;
        default:
          for (auto* o = reinterpret_cast<std::uint32_t*> (out); k < end; k++)
            o[k] = map (values[k]);
          break;
        }
    }

    // Most of the time of indexing a large image goes to counting bits;
    // where the processor has an instruction for it, these loops use it.
    __attribute__ ((target_clones ("popcnt", "default"))) void
    keys_to_indices (const distinct_colors& colors, const std::uint32_t* keys,
                     unsigned char* out, int width, std::size_t k,
                     std::size_t end)
    {
      map_values ([&] (std::uint32_t key) { return colors.index_of (key); },
                  keys, out, width, k, end);
    }

    __attribute__ ((target_clones ("popcnt", "default"))) std::uint32_t
    rank_words (std::uint64_t* words, std::size_t count)
    {
      std::uint32_t total = 0;
      for (std::size_t w = 0; w < count; w++)
        {
          const std::uint32_t bits = std::uint32_t (words[w]);
          words[w] = std::uint64_t (total) << 32 | bits;
          total += __builtin_popcount (bits);
        }
      return total;
    }

    // Sorts the distinct 0xRRGGBB keys, makes their colormap and replaces
    // each key by its rank.
    raster_error
    index_by_sorting (const std::uint32_t* keys, std::size_t n, double maxval,
                      indexed_image& image, cancel_check cancel)
    {
      std::vector<std::uint32_t> sorted (keys, keys + n);
      std::sort (sorted.begin (), sorted.end ());
      if (cancel_requested (cancel))
        return raster_error::cancelled;
      sorted.erase (std::unique (sorted.begin (), sorted.end ()),
                    sorted.end ());
      image.colors = std::int32_t (sorted.size ());
      image.colormap = allocate_colormap (image.colors);
      if (! image.colormap)
        return raster_error::out_of_memory;
      double* out = image.colormap.get ();
      for (std::uint32_t key : sorted)
        {
          *out++ = double ((key >> 16) & 0xFF) / maxval;
          *out++ = double ((key >> 8) & 0xFF) / maxval;
          *out++ = double (key & 0xFF) / maxval;
        }
      auto rank = [&] (std::uint32_t key) {
        return std::uint32_t (
            std::lower_bound (sorted.begin (), sorted.end (), key)
            - sorted.begin ());
      };
      return narrow_indices (
          image,
          [&] (const std::uint32_t* band_keys, unsigned char* indices,
               int width, std::size_t k, std::size_t end) {
            map_values (rank, band_keys, indices, width, k, end);
          },
          cancel);
    }

    // Least significant digit first, 11 bits a pass, so that a digit's
    // 2048 places of output stay in the cache: PASSES passes over the
    // bits from LOW_BIT up.
    template <int Passes>
    void
    radix_sort (std::uint64_t* v, std::size_t n, std::uint64_t* scratch,
                int low_bit)
    {
      constexpr int digit_bits = 11;
      constexpr std::size_t places = std::size_t (1) << digit_bits;
      std::vector<std::size_t> counts (Passes * places, 0);
      for (std::size_t k = 0; k < n; k++)
        for (int p = 0; p < Passes; p++)
          counts[p * places
                 + ((v[k] >> (low_bit + p * digit_bits)) & (places - 1))]++;

      std::uint64_t* from = v;
      std::uint64_t* to = scratch;
      for (int p = 0; p < Passes; p++)
        {
          const int shift = low_bit + p * digit_bits;
          std::size_t* at = counts.data () + p * places;
          if (at[(from[0] >> shift) & (places - 1)] == n)
            continue; // one digit for all: the order stays
          std::size_t sum = 0;
          for (std::size_t d = 0; d < places; d++)
            sum += std::exchange (at[d], sum);
          for (std::size_t k = 0; k < n; k++)
            to[at[(from[k] >> shift) & (places - 1)]++] = from[k];
          std::swap (from, to);
        }
      if (from != v)
        std::copy (from, from + n, v);
    }

    // Sorts the N values V, all different, by their bits from LOW_BIT up
    // (which is their order, the bits below never deciding), through
    // SCRATCH (room for N).  LOW_BIT is at most 32.
    void
    sort_values (std::uint64_t* v, std::size_t n, std::uint64_t* scratch,
                 int low_bit)
    {
      if (n < 1024)
        std::sort (v, v + n);
      else if (low_bit >= 64 - 3 * 11)
        radix_sort<3> (v, n, scratch, low_bit);
      else if (low_bit >= 64 - 4 * 11)
        radix_sort<4> (v, n, scratch, low_bit);
      else if (low_bit >= 64 - 5 * 11)
        radix_sort<5> (v, n, scratch, low_bit);
      else
        radix_sort<6> (v, n, scratch, low_bit);
    }

    // Each sample value 0 to HIGHEST / MAXVAL, as a colormap holds it.
    std::vector<double>
    levels (std::uint32_t highest, double maxval)
    {
      std::vector<double> level (std::size_t (highest) + 1);
      for (std::uint32_t k = 0; k <= highest; k++)
        level[k] = double (k) / maxval;
      return level;
    }

    // The distinct colours expected in an image of PIXELS pixels of which
    // the first SEEN showed COUNT.  The image is taken as drawn at random
    // from a palette of P colours, which then shows P (1 - e^(-SEEN/P)) of
    // them in SEEN pixels: P follows from COUNT, and the whole image shows
    // P (1 - e^(-PIXELS/P)).  An image whose colours keep coming (a colour
    // a pixel) is expected to go on so; one whose colours have begun to
    // repeat is not, as a share of the pixels so far would expect.
    double
    expected_colors (double count, double seen, double pixels)
    {
      auto shown = [] (double palette, double draws) {
        return palette * -std::expm1 (-draws / palette);
      };
      if (count >= seen || shown (pixels, seen) <= count)
        return pixels;
      double low = count, high = pixels; // shown (low) < count <= shown (high)
      for (int k = 0; k < 64 && high - low > 1; k++)
        {
          const double middle = (low + high) / 2;
          (shown (middle, seen) < count ? low : high) = middle;
        }
      return shown (high, pixels);
    }

    // A seed no file can know in advance.
    std::uint64_t
    random_seed ()
    {
      std::uint64_t seed;
      if (::getrandom (&seed, sizeof seed, GRND_NONBLOCK) == sizeof seed)
        return seed;
      // No entropy yet, early in a boot: the clock and the address space's
      // layout still differ from run to run.
      return std::uint64_t (
                 std::chrono::steady_clock::now ().time_since_epoch ().count ())
                 * 0x9E3779B97F4A7C15u
             ^ reinterpret_cast<std::uintptr_t> (&seed);
    }

    // Bits needed to write V.
    int
    bits_of (std::uint64_t v)
    {
      return v == 0 ? 0 : 64 - __builtin_clzll (v);
    }
  }

  std::uint32_t
  distinct_colors::count_and_rank ()
  {
    return rank_words (&m_words[0], words);
  }

  void
  distinct_colors::fill_colormap (double* colormap, double maxval) const
  {
    const std::vector<double> level = levels (255, maxval);
    for (std::size_t w = 0; w < words; w++)
      for (std::uint32_t bits = std::uint32_t (m_words[w]); bits != 0;
           bits &= bits - 1)
        {
          std::uint32_t rgb = std::uint32_t (w * 32 + __builtin_ctz (bits));
          *colormap++ = level[(rgb >> 16) & 0xFF];
          *colormap++ = level[(rgb >> 8) & 0xFF];
          *colormap++ = level[rgb & 0xFF];
        }
  }

  std::unique_ptr<distinct_colors>
  color_table_for (std::uint64_t pixels)
  {
    // Small images sort their colours; for large ones a table of all 2^24
    // colours is faster, and its set-up does not matter then.
    if (pixels < (std::uint64_t (1) << 16))
      return nullptr;
    return std::make_unique<distinct_colors> ();
  }

  raster_error
  index_rgb24 (indexed_image& image, distinct_colors* colors, double maxval,
               cancel_check cancel)
  {
    pixel_header* pixels = image.pixels.get ();
    const auto* keys = reinterpret_cast<std::uint32_t*> (pixel_data (pixels));
    if (! colors)
      return index_by_sorting (keys, pixel_count (pixels), maxval, image,
                               cancel);

    image.colors = std::int32_t (colors->count_and_rank ());
    image.colormap = allocate_colormap (image.colors);
    if (! image.colormap)
      return raster_error::out_of_memory;
    colors->fill_colormap (image.colormap.get (), maxval);
    return narrow_indices (
        image,
        [&] (const std::uint32_t* band_keys, unsigned char* indices, int width,
             std::size_t k, std::size_t end) {
          keys_to_indices (*colors, band_keys, indices, width, k, end);
        },
        cancel);
  }

  color_numbering::color_numbering (std::uint64_t pixels)
      : color_numbering (pixels, random_seed ())
  {
    m_draws_at_random = true;
  }

  color_numbering::color_numbering (std::uint64_t pixels, std::uint64_t seed)
      : m_multiplier (seed | 1), m_pixels (pixels),
        m_largest_bits (std::max (
            10, bits_of (2 * std::max<std::uint64_t> (pixels, 1) - 1)))
  {
    rebuild (10);
  }

  std::uint64_t
  color_numbering::displacement () const
  {
    std::uint64_t sum = 0;
    for (std::size_t s = 0; m_count > 0 && s <= m_mask; s++)
      if (m_keys[s] != 0)
        sum += (s - slot_of (m_keys[s])) & m_mask;
    return sum;
  }

  void
  color_numbering::draw_multiplier ()
  {
    const std::uint64_t fresh
        = m_draws_at_random
              ? random_seed ()
              : (m_multiplier + std::uint64_t (m_draws)) * 0x9E3779B97F4A7C15u;
    m_multiplier = (fresh ^ (m_multiplier * 0xD1B54A32D192ED03u)) | 1;
    if (++m_draws == 4)
      m_farthest = ~std::size_t (0);
  }

  std::uint32_t
  color_numbering::add (std::size_t slot, std::uint64_t stored)
  {
    m_keys[slot] = stored;
    m_numbers[slot] = m_count;
    // At most half the slots in use keeps the runs of full slots short.
    // The table grows fourfold, or, once a good part of the image shows
    // how many colours it has, to the size they need, so that each colour
    // moves few times.
    const int bits = 64 - m_shift;
    if (++m_count > (m_mask + 1) / 2 && bits < m_largest_bits)
      {
        int wanted = bits + 2;
        if (m_seen >= m_pixels / 64)
          {
            const double expected = expected_colors (
                double (m_count), double (m_seen), double (m_pixels));
            wanted
                = std::max (wanted, bits_of (std::uint64_t (2 * expected) - 1));
          }
        grow (std::min (wanted, m_largest_bits));
      }
    return m_count - 1;
  }

  std::uint32_t
  color_numbering::add_far (std::size_t slot, std::uint64_t stored)
  {
    const std::uint32_t number = add (slot, stored);
    draw_multiplier ();
    rebuild (64 - m_shift);
    return number;
  }

  void
  color_numbering::grow (int bits)
  {
    // The table about to grow is half full, as full as it gets: how far
    // its colours lie from their slots tells how well the multiplier
    // spreads them.
    if (m_farthest != ~std::size_t (0)
        && 4 * displacement () > 3 * std::uint64_t (m_count))
      draw_multiplier ();
    rebuild (bits);
  }

  void
  color_numbering::rebuild (int bits)
  {
    const std::size_t slots = std::size_t (1) << bits;
    zeroed_array<std::uint64_t> keys (slots);
    zeroed_array<std::uint32_t> numbers (slots);
    const std::size_t old_slots = m_count > 0 ? m_mask + 1 : 0;
    m_keys.swap (keys);
    m_numbers.swap (numbers);
    m_mask = slots - 1;
    m_shift = 64 - bits;
    for (std::size_t s = 0; s < old_slots; s++)
      if (keys[s] != 0)
        {
          std::size_t t = slot_of (keys[s]);
          while (m_keys[t] != 0)
            t = (t + 1) & m_mask;
          m_keys[t] = keys[s];
          m_numbers[t] = numbers[s];
        }
  }

  void
  color_numbering::take_table (zeroed_array<std::uint64_t>& keys,
                               zeroed_array<std::uint32_t>& numbers,
                               std::size_t& slots, std::uint32_t& count)
  {
    keys.swap (m_keys);
    numbers.swap (m_numbers);
    slots = m_mask + 1;
    count = m_count;
    m_mask = 0;
    m_count = 0;
    m_last_key = ~std::uint64_t (0);
  }

  raster_error
  index_rgb48 (color_numbering& numbering, indexed_image& image, double maxval,
               cancel_check cancel)
  {
    // A colour's number and its key less the key's top bits, which name
    // its bucket, make one 64-bit value; the values of a bucket sort as
    // their keys, since no two colours share a key.
    zeroed_array<std::uint64_t> table_keys;
    zeroed_array<std::uint32_t> table_numbers;
    std::size_t slot_count;
    std::uint32_t count;
    numbering.take_table (table_keys, table_numbers, slot_count, count);
    const std::size_t colors = count;
    const int number_bits = std::max (1, bits_of (colors - 1));
    const int top_bits = std::max (0, number_bits - 16);
    const int rest_bits = 48 - top_bits;
    const std::uint64_t rest_mask = (std::uint64_t (1) << rest_bits) - 1;
    const std::uint64_t number_mask = (std::uint64_t (1) << number_bits) - 1;

    // The work reuses the table, which has room: it holds at least twice
    // as many slots as colours.  The keys and numbers go first to the
    // start of their slots, then as values by buckets to the next COLORS
    // slots of the keys, to be sorted there with the start as scratch; the
    // numbers' slots then take each colour's place among the sorted
    // colours, by its number.
    std::uint64_t* keys = &table_keys[0];
    std::uint32_t* numbers = &table_numbers[0];
    std::vector<std::size_t> bucket_start ((std::size_t (1) << top_bits) + 1,
                                           0);
    // Every slot is copied, and the next one written over it when it is
    // empty: half the slots are, at random, which a branch mispredicts.
    for (std::size_t s = 0, k = 0; s < slot_count; s++)
      {
        const std::uint64_t stored = keys[s];
        keys[k] = stored - 1;
        numbers[k] = numbers[s];
        k += stored != 0;
      }
    for (std::size_t k = 0; k < colors; k++)
      bucket_start[(keys[k] >> rest_bits) + 1]++;
    for (std::size_t b = 1; b < bucket_start.size (); b++)
      bucket_start[b] += bucket_start[b - 1];
    std::uint64_t* values = keys + colors;
    {
      std::vector<std::size_t> at (bucket_start.begin (),
                                   bucket_start.end () - 1);
      for (std::size_t k = 0; k < colors; k++)
        values[at[keys[k] >> rest_bits]++]
            = (keys[k] & rest_mask) << number_bits | numbers[k];
    }
    std::uint32_t* rank_of = numbers;
    if (cancel_requested (cancel))
      return raster_error::cancelled;

    std::size_t since_check = 0;
    for (std::size_t b = 0; b + 1 < bucket_start.size (); b++)
      {
        const std::size_t first = bucket_start[b];
        const std::size_t n = bucket_start[b + 1] - first;
        if ((since_check += n) > (std::size_t (1) << 20))
          {
            since_check = 0;
            if (cancel_requested (cancel))
              return raster_error::cancelled;
          }
        sort_values (values + first, n, keys, number_bits);
        for (std::size_t r = first; r < first + n; r++)
          rank_of[values[r] & number_mask] = std::uint32_t (r);
      }

    image.colors = std::int32_t (colors);
    if (raster_error e = narrow_indices (
            image,
            [&] (const std::uint32_t* band_numbers, unsigned char* indices,
                 int width, std::size_t k, std::size_t end) {
              map_values (
                  [&] (std::uint32_t number) { return rank_of[number]; },
                  band_numbers, indices, width, k, end);
            },
            cancel);
        e != raster_error::none)
      return e;

    // The colormap, as large as the table when every pixel has a colour of
    // its own, comes once the table is gone: the sorted colours move out
    // of it first, into memory of their own, which goes back to the system
    // once freed.
    zeroed_array<std::uint64_t> sorted (colors);
    std::copy (values, values + colors, &sorted[0]);
    zeroed_array<std::uint64_t> ().swap (table_keys);
    zeroed_array<std::uint32_t> ().swap (table_numbers);

    image.colormap = allocate_colormap (colors);
    if (! image.colormap)
      return raster_error::out_of_memory;
    double* out = image.colormap.get ();
    // The divisions, once for each sample value, when the colours' samples
    // outnumber them.
    const std::vector<double> level = 3 * double (colors) > maxval
                                          ? levels (0xFFFF, maxval)
                                          : std::vector<double> ();
    auto level_of = [&] (std::uint64_t sample) {
      return level.empty () ? double (sample) / maxval : level[sample];
    };
    for (std::size_t b = 0; b + 1 < bucket_start.size (); b++)
      for (std::size_t r = bucket_start[b]; r < bucket_start[b + 1]; r++)
        {
          const std::uint64_t key
              = std::uint64_t (b) << rest_bits | sorted[r] >> number_bits;
          *out++ = level_of ((key >> 32) & 0xFFFF);
          *out++ = level_of ((key >> 16) & 0xFFFF);
          *out++ = level_of (key & 0xFFFF);
        }
    return raster_error::none;
  }
}
