// Decoding the modified Huffman code of OS/2 bitmaps.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Each code is looked up in a table indexed by the next 13 bits, the length
// of the longest code.  The reader takes a byte from the stream only when
// the bits it holds do not yet settle the next code, so that a pipe is not
// read beyond the last row.

#include "codec/dib_huffman.h"

#include <algorithm>
#include <vector>

#include "base/stream_io.h"

namespace rastkit
{
  namespace
  {
    // The codes of T.4 as it prints them, first bit first.  A terminating
    // code's run is its place in the list; a make-up code's is 64 times
    // (its place + 1), an extended make-up code's 1792 + 64 times its place.
    const char* const white_terminating[64] = {
      "00110101", "000111",   "0111",     "1000",     "1011",     "1100",
      "1110",     "1111",     "10011",    "10100",    "00111",    "01000",
      "001000",   "000011",   "110100",   "110101",   "101010",   "101011",
      "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
      "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010",
      "00000011", "00011010", "00011011", "00010010", "00010011", "00010100",
      "00010101", "00010110", "00010111", "00101000", "00101001", "00101010",
      "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
      "00001011", "01010010", "01010011", "01010100", "01010101", "00100100",
      "00100101", "01011000", "01011001", "01011010", "01011011", "01001010",
      "01001011", "00110010", "00110011", "00110100"
    };

    const char* const white_make_up[27]
        = { "11011",     "10010",     "010111",    "0110111",   "00110110",
            "00110111",  "01100100",  "01100101",  "01101000",  "01100111",
            "011001100", "011001101", "011010010", "011010011", "011010100",
            "011010101", "011010110", "011010111", "011011000", "011011001",
            "011011010", "011011011", "010011000", "010011001", "010011010",
            "011000",    "010011011" };

    const char* const black_terminating[64]
        = { "0000110111",   "010",          "11",           "10",
            "011",          "0011",         "0010",         "00011",
            "000101",       "000100",       "0000100",      "0000101",
            "0000111",      "00000100",     "00000111",     "000011000",
            "0000010111",   "0000011000",   "0000001000",   "00001100111",
            "00001101000",  "00001101100",  "00000110111",  "00000101000",
            "00000010111",  "00000011000",  "000011001010", "000011001011",
            "000011001100", "000011001101", "000001101000", "000001101001",
            "000001101010", "000001101011", "000011010010", "000011010011",
            "000011010100", "000011010101", "000011010110", "000011010111",
            "000001101100", "000001101101", "000011011010", "000011011011",
            "000001010100", "000001010101", "000001010110", "000001010111",
            "000001100100", "000001100101", "000001010010", "000001010011",
            "000000100100", "000000110111", "000000111000", "000000100111",
            "000000101000", "000001011000", "000001011001", "000000101011",
            "000000101100", "000001011010", "000001100110", "000001100111" };

    const char* const black_make_up[27]
        = { "0000001111",    "000011001000",  "000011001001",  "000001011011",
            "000000110011",  "000000110100",  "000000110101",  "0000001101100",
            "0000001101101", "0000001001010", "0000001001011", "0000001001100",
            "0000001001101", "0000001110010", "0000001110011", "0000001110100",
            "0000001110101", "0000001110110", "0000001110111", "0000001010010",
            "0000001010011", "0000001010100", "0000001010101", "0000001011010",
            "0000001011011", "0000001100100", "0000001100101" };

    // Runs of 1792 to 2560, the same for either colour.
    const char* const extended_make_up[13]
        = { "00000001000",  "00000001100",  "00000001101",  "000000010010",
            "000000010011", "000000010100", "000000010101", "000000010110",
            "000000010111", "000000011100", "000000011101", "000000011110",
            "000000011111" };

    constexpr int lookahead_bits = 13;

    // EOL is 11 zeros and a 1, and fill bits before it are zeros: 11 zeros
    // start an EOL whatever follows, as no code starts with more than 7.
    constexpr int eol_zeros = 11;

    enum class code_kind : std::uint8_t
    {
      none, // no code starts with these bits
      terminating,
      make_up,
      end_of_line // its zeros, however many, and then its 1
    };

    struct table_entry
    {
      std::uint16_t run = 0;
      std::uint8_t length = 0; // the bits that settle the code
      code_kind kind = code_kind::none;
    };

    // What the next lookahead_bits bits begin with, for one colour.
    struct code_table
    {
      std::vector<table_entry> entries
          = std::vector<table_entry> (std::size_t (1) << lookahead_bits);

      void
      add (const char* bits, std::uint16_t run, code_kind kind)
      {
        int length = 0;
        unsigned value = 0;
        for (; bits[length]; length++)
          value = (value << 1) | unsigned (bits[length] == '1');
        const int free_bits = lookahead_bits - length;
        const std::size_t first = std::size_t (value) << free_bits;
        std::fill_n (entries.data () + first, std::size_t (1) << free_bits,
                     table_entry{ run, std::uint8_t (length), kind });
      }

      code_table (const char* const* terminating, const char* const* make_up)
      {
        for (std::uint16_t k = 0; k < 64; k++)
          add (terminating[k], k, code_kind::terminating);
        for (std::uint16_t k = 0; k < 27; k++)
          add (make_up[k], std::uint16_t (64 * (k + 1)), code_kind::make_up);
        for (std::uint16_t k = 0; k < 13; k++)
          add (extended_make_up[k], std::uint16_t (1792 + 64 * k),
               code_kind::make_up);
        // Every lookahead whose first 11 bits are 0.
        std::fill_n (entries.begin (),
                     std::size_t (1) << (lookahead_bits - eol_zeros),
                     table_entry{ 0, eol_zeros, code_kind::end_of_line });
      }
    };

    const code_table&
    table_of (unsigned char color)
    {
      static const code_table white (white_terminating, white_make_up);
      static const code_table black (black_terminating, black_make_up);
      return color == huffman_white_index ? white : black;
    }

    unsigned char
    reversed_bits (unsigned char b)
    {
      b = std::uint8_t ((b >> 4) | (b << 4));
      b = std::uint8_t (((b & 0xCC) >> 2) | ((b & 0x33) << 2));
      return std::uint8_t (((b & 0xAA) >> 1) | ((b & 0x55) << 1));
    }

    // The data as bits, first bit first, a byte taken from the stream only
    // when asked for.
    class bit_reader
    {
    public:
      bit_reader (std::FILE* fp, huffman_bit_order order)
          : m_data (fp),
            m_reversed (order == huffman_bit_order::least_significant_first)
      {
      }

      // The bits held.
      int
      held () const
      {
        return m_held;
      }

      // The next lookahead_bits bits as a number, the first the most
      // significant; those beyond the bits held are 0.
      unsigned
      lookahead () const
      {
        const int extra = lookahead_bits - m_held;
        return unsigned (extra >= 0 ? m_bits << extra : m_bits >> -extra);
      }

      // Holds one byte more; false at the end of the data.
      bool
      take_byte ()
      {
        const unsigned char* b = m_data.take (1);
        if (! b)
          return false;
        m_bits = (m_bits << 8) | (m_reversed ? reversed_bits (*b) : *b);
        m_held += 8;
        return true;
      }

      // Whether the next bit, which is held, is a 1.
      bool
      next_is_one () const
      {
        return (m_bits >> (m_held - 1)) & 1;
      }

      // Passes over N of the bits held.
      void
      skip (int n)
      {
        m_held -= n;
        m_bits &= (std::uint64_t (1) << m_held) - 1;
      }

      raster_error
      end_reason () const
      {
        return m_data.end_reason ();
      }

    private:
      block_reader m_data;
      bool m_reversed;
      std::uint64_t m_bits = 0; // the low m_held bits
      int m_held = 0;
    };

    // The code at the reader's position, not passed over: bytes are taken
    // until the bits held settle it, or until there are lookahead_bits of
    // them when they match no code.
    raster_error
    next_code (bit_reader& bits, const code_table& table, table_entry& code)
    {
      for (;;)
        {
          code = table.entries[bits.lookahead ()];
          if (code.kind == code_kind::none ? bits.held () >= lookahead_bits
                                           : code.length <= bits.held ())
            return raster_error::none;
          if (! bits.take_byte ())
            return bits.end_reason ();
        }
    }

    // Passes over an EOL whose first 11 zeros are held: the zeros, and
    // the 1 that ends them.
    raster_error
    skip_end_of_line (bit_reader& bits, cancel_check cancel)
    {
      for (std::uint64_t zeros = 0;; zeros++)
        {
          if (bits.held () == 0 && ! bits.take_byte ())
            return bits.end_reason ();
          if (bits.next_is_one ())
            {
              bits.skip (1);
              return raster_error::none;
            }
          bits.skip (1);
          if ((zeros + 1) % (std::uint64_t (1) << 24) == 0
              && cancel_requested (cancel))
            return raster_error::cancelled;
        }
    }
  }

  raster_error
  decode_modified_huffman (
      std::FILE* fp, huffman_bit_order order, std::uint64_t width,
      std::uint64_t rows,
      const std::function<void (const unsigned char*)>& take_row,
      cancel_check cancel)
  {
    bit_reader bits (fp, order);
    std::vector<unsigned char> row (width);
    std::uint64_t codes = 0;
    for (std::uint64_t y = 0; y < rows; y++)
      {
        table_entry code;
        for (;;) // EOLs before the row
          {
            if (raster_error e
                = next_code (bits, table_of (huffman_white_index), code);
                e != raster_error::none)
              return e;
            if (code.kind != code_kind::end_of_line)
              break;
            if (raster_error e = skip_end_of_line (bits, cancel);
                e != raster_error::none)
              return e;
          }

        unsigned char color = huffman_white_index;
        for (std::uint64_t x = 0; x < width;)
          {
            std::uint64_t run = 0;
            do
              {
                if (codes++ % (std::uint64_t (1) << 16) == 0
                    && cancel_requested (cancel))
                  return raster_error::cancelled;
                if (raster_error e = next_code (bits, table_of (color), code);
                    e != raster_error::none)
                  return e;
                if (code.kind == code_kind::none)
                  return raster_error::bad_code;
                if (code.kind == code_kind::end_of_line)
                  return raster_error::row_too_short;
                bits.skip (code.length);
                run += code.run;
                if (run > width - x)
                  return raster_error::row_too_long;
              }
            while (code.kind == code_kind::make_up);
            std::fill_n (row.data () + x, run, color);
            x += run;
            color = color == huffman_white_index ? huffman_black_index
                                                 : huffman_white_index;
          }
        take_row (row.data ());
      }
    return raster_error::none;
  }
}
