// Lossless indexing of true-colour pixels: the colormap of a true-colour
// image is exactly the distinct colours present, in ascending order of
// (red, green, blue), and each pixel becomes an index into it.

#if ! defined(rastkit_true_color_h)
#define rastkit_true_color_h 1

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/cancel_check.h"
#include "base/raster_error.h"
#include "base/page_memory.h"
#include "codec/buffers.h"
#include "codec/distinct_colors.h"

namespace rastkit
{
  // A table of the distinct colours that a decoder of a true-colour image
  // of 8-bit samples fills as it goes, or null when the image is small
  // enough to sort its colours instead.
  std::unique_ptr<distinct_colors> color_table_for (std::uint64_t pixels);

  // The 0xRRGGBB keys of WIDTH pixels of 8-bit red, green and blue go to
  // KEYS, and into COLORS when it is not null.  The first pixel is at S,
  // each STEP bytes after the one before; red is its byte RED, 0 or 2, and
  // blue its byte 2 - RED.
  inline void
  store_rgb24_keys (const unsigned char* s, std::size_t width, std::size_t step,
                    int red, std::uint32_t* keys, distinct_colors* colors)
  {
    auto key_at = [&] (std::size_t x) {
      const unsigned char* p = s + x * step;
      return (std::uint32_t (p[red]) << 16) | (std::uint32_t (p[1]) << 8)
             | p[2 - red];
    };
    if (colors)
      for (std::size_t x = 0; x < width; x++)
        colors->add (keys[x] = key_at (x));
    else
      for (std::size_t x = 0; x < width; x++)
        keys[x] = key_at (x);
  }

  // IMAGE's pixel buffer (4-byte indices) holds 0xRRGGBB keys of 8-bit
  // samples, all of them added to COLORS when that is not null (the table
  // that color_table_for gave); they become indices, in place, of the
  // narrowest width that holds them (the buffer shrinks), and the colormap
  // holds sample / MAXVAL.
  raster_error index_rgb24 (indexed_image& image, distinct_colors* colors,
                            double maxval, cancel_check cancel = nullptr);

  // The hash of KEY under MULTIPLIER (odd, drawn at random), whose top bits
  // pick a slot.  For any two keys, few multipliers give them the same top
  // bits, so colours cannot be chosen to collide under a multiplier that
  // the file cannot know.
  inline std::uint64_t
  seeded_hash (std::uint64_t key, std::uint64_t multiplier)
  {
    return key * multiplier;
  }

  // The distinct colours of an image numbered from 0 in the order they
  // first appear, as a decoder meets them pixel by pixel: an
  // open-addressing table that grows with the colours, so that its size
  // follows the colours rather than the pixels.  A colour is a key of at
  // most 48 bits.
  //
  // Colours come from the file, so they may be chosen to fall into one run
  // of slots and make every look-up a walk along it: the slots come from a
  // seed drawn afresh for each table, which a file cannot know, and a run
  // long enough to show such keys all the same draws a new seed.
  class color_numbering
  {
  public:
    // For an image of PIXELS pixels, with random multipliers, or with
    // multipliers made of SEED alone (the same every run, for tests).
    explicit color_numbering (std::uint64_t pixels);
    color_numbering (std::uint64_t pixels, std::uint64_t seed);

    // The number of the next pixel's colour KEY.
    std::uint32_t
    number_of (std::uint64_t key)
    {
      m_seen++;
      if (key == m_last_key) // as most pixels of a drawing are
        return m_last_number;
      m_last_key = key;
      const std::uint64_t stored = key + 1; // 0 marks an empty slot
      std::size_t run = 0;
      for (std::size_t s = slot_of (stored);; s = (s + 1) & m_mask, run++)
        {
          if (m_keys[s] == stored)
            return m_last_number = m_numbers[s];
          if (m_keys[s] == 0)
            {
              if (__builtin_expect (run >= m_farthest, 0))
                return m_last_number = add_far (s, stored);
              return m_last_number = add (s, stored);
            }
        }
    }

    // The numbers of a row's COUNT colours, KEY_AT (0) to
    // KEY_AT (COUNT - 1), into OUT.  Once the table has outgrown the
    // processor's caches, each look-up would wait for memory: the slot of
    // the colour a few pixels ahead is asked for first, so that the slots
    // come from memory in parallel.
    template <typename KeyAt>
    void
    number_row (KeyAt key_at, std::size_t count, std::uint32_t* out)
    {
      if (m_mask < (std::size_t (1) << 17))
        {
          number_row_plainly (key_at, count, out);
          return;
        }
      constexpr std::size_t ahead = 16;
      for (std::size_t x = 0; x < std::min (ahead, count); x++)
        prefetch (key_at (x));
      for (std::size_t x = 0; x < count; x++)
        {
          if (x + ahead < count)
            prefetch (key_at (x + ahead));
          out[x] = number_of (key_at (x));
        }
    }

    // The same, one colour after the other: what number_row does while
    // the table fits the caches, and the reference it is tested against.
    template <typename KeyAt>
    void
    number_row_plainly (KeyAt key_at, std::size_t count, std::uint32_t* out)
    {
      for (std::size_t x = 0; x < count; x++)
        out[x] = number_of (key_at (x));
    }

    // The slots that finding every colour once would look at beyond the
    // first, to tell how well the colours spread.
    std::uint64_t displacement () const;

    // Hands the table over to the caller, which may reuse its memory: its
    // SLOTS slots, each a colour's key + 1 (0 for an empty one) in KEYS and
    // its number in NUMBERS, and the COUNT colours numbered.  The
    // numbering holds no table afterwards, and numbers no more colours.
    void take_table (zeroed_array<std::uint64_t>& keys,
                     zeroed_array<std::uint32_t>& numbers, std::size_t& slots,
                     std::uint32_t& count);

  private:
    // Starts loading the slot of KEY, which number_of will soon ask for.
    void
    prefetch (std::uint64_t key) const
    {
      const std::size_t s = slot_of (key + 1);
      __builtin_prefetch (&m_keys[s]);
      __builtin_prefetch (&m_numbers[s]);
    }

    std::size_t
    slot_of (std::uint64_t stored) const
    {
      return seeded_hash (stored, m_multiplier) >> m_shift;
    }

    std::uint32_t add (std::size_t slot, std::uint64_t stored);
    // add, for a colour that lands m_farthest slots or more from its own.
    std::uint32_t add_far (std::size_t slot, std::uint64_t stored);
    void grow (int bits);
    void rebuild (int bits);
    void draw_multiplier ();

    zeroed_array<std::uint64_t> m_keys; // each slot's key + 1, or 0
    zeroed_array<std::uint32_t> m_numbers;
    std::size_t m_mask = 0;
    int m_shift = 64;
    std::uint64_t m_multiplier; // odd
    // A new multiplier is drawn when a colour lands this far from its slot,
    // or when the colours of a table about to grow lie on average more than
    // 3/4 of a slot from theirs.  Keys that the multiplier spreads lie at
    // most half a slot away, with runs of full slots far shorter (some 100
    // at 2^26 slots half full), but one draw in five spreads some regular
    // key sets (a colour per pixel of a gradient) worse.  Every look-up
    // walks at most as far as a colour lies from its slot, or ends in
    // storing one.  After a few draws, colours lie where they come.
    std::size_t m_farthest = 256;
    int m_draws = 0;
    bool m_draws_at_random = false;
    std::uint64_t m_pixels;
    int m_largest_bits; // the table never needs more than 2^this slots
    std::uint32_t m_count = 0;
    std::uint64_t m_seen = 0;                      // pixels numbered
    std::uint64_t m_last_key = ~std::uint64_t (0); // no colour's key
    std::uint32_t m_last_number = 0;
  };

  // IMAGE's pixel buffer (4-byte indices) holds the numbers that NUMBERING
  // gave to keys red << 32 | green << 16 | blue of 16-bit samples; they
  // become indices, in place, of the narrowest width that holds them (the
  // buffer shrinks), and the colormap holds sample / MAXVAL.  NUMBERING's
  // table goes to the work and is released.
  raster_error index_rgb48 (color_numbering& numbering, indexed_image& image,
                            double maxval, cancel_check cancel = nullptr);
}

#endif
