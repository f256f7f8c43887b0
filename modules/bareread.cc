// bareread: read a headerless file of 8- or 16-bit samples into a matrix.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <octave/oct.h>

#include "base/transpose.h"
#include "base/stdio_file.h"
#include "base/stream_io.h"
#include "octave_glue/arguments.h"
#include "octave_glue/module_boundary.h"
#include "octave_glue/uninitialized_matrix.h"

namespace
{
  enum class sample_format
  {
    u8,
    s16_little_endian,
    s16_big_endian
  };

  struct raw_layout
  {
    std::uint32_t header_bytes;
    std::uint32_t rows;
    std::uint32_t cols;
    sample_format format;
  };

  struct raw_read_outcome
  {
    std::uint64_t samples_read;
    bool read_error;
  };

  // Every read buffer holds at most a band: the peak memory is the matrix
  // plus a band, whatever the image.
  constexpr std::size_t block_bytes = transpose::band_bytes;

  // One sample as the file stores it.
  template <std::size_t bytes> struct stored_sample
  {
    unsigned char bytes_of[bytes];
  };

  constexpr std::size_t
  bytes_per_sample (sample_format format)
  {
    return format == sample_format::u8 ? 1 : 2;
  }

  template <sample_format format>
  inline double
  decode_sample (const unsigned char* p)
  {
    if constexpr (format == sample_format::u8)
      return p[0];
    else if constexpr (format == sample_format::s16_little_endian)
      return static_cast<std::int16_t> (p[0] | (p[1] << 8));
    else
      return static_cast<std::int16_t> ((p[0] << 8) | p[1]);
  }

  // Moves the stream past the header.  A stream that cannot seek (a pipe)
  // skips by reading, so that header bytes never turn up as samples.
  void
  skip_header (std::FILE* fp, std::uint32_t header_bytes)
  {
    if (header_bytes == 0
        || fseeko (fp, static_cast<off_t> (header_bytes), SEEK_SET) == 0)
      return;

    // A header longer than the stream leaves no samples, which the reads
    // that follow find.
    std::clearerr (fp);
    rastkit::skip_by_reading (fp, header_bytes);
  }

  // Fills BUF with up to WANT bytes.  Once the stream has ended or failed,
  // the rest of the buffer, and any incomplete sample, reads as zero.
  std::size_t
  fill_block (std::FILE* fp, unsigned char* buf, std::size_t want,
              std::size_t sample_bytes, bool& stream_done)
  {
    std::size_t got = stream_done ? 0 : std::fread (buf, 1, want, fp);
    if (got < want)
      {
        stream_done = true;
        got -= got % sample_bytes;
        std::memset (buf + got, 0, want - got);
      }
    return got / sample_bytes;
  }

  // Reads LAYOUT.rows x LAYOUT.cols samples into OUT, a column-major
  // rows x cols array.  Samples the file does not hold are 0.
  template <sample_format format>
  raw_read_outcome
  read_samples_as (std::FILE* fp, const raw_layout& layout, double* out)
  {
    const std::size_t sample_bytes = bytes_per_sample (format);
    const std::uint64_t rows = layout.rows;
    const std::uint64_t cols = layout.cols;
    const std::uint64_t row_bytes = cols * sample_bytes;

    skip_header (fp, layout.header_bytes);

    raw_read_outcome outcome{ 0, false };
    bool stream_done = false;

    if (row_bytes <= transpose::band_bytes)
      {
        // A band of whole rows at a time, the file's row-major samples
        // into the column-major matrix.
        using sample = stored_sample<bytes_per_sample (format)>;
        const std::uint64_t band_rows
            = transpose::band_rows (cols, sample_bytes);
        std::vector<sample> band (std::min (band_rows, rows) * cols);
        auto* band_bytes = reinterpret_cast<unsigned char*> (band.data ());
        for (std::uint64_t row0 = 0; row0 < rows; row0 += band_rows)
          {
            std::uint64_t nrows = std::min (band_rows, rows - row0);
            outcome.samples_read += fill_block (
                fp, band_bytes, nrows * row_bytes, sample_bytes, stream_done);
            double* const planes[] = { out };
            transpose::scatter_tiles (
                band.data (), nrows, cols, 1, row0, rows, planes,
                [] (const sample& s) {
                  return decode_sample<format> (s.bytes_of);
                },
                [] () { octave_quit (); });
          }
      }
    else
      {
        // A row wider than a band is read in pieces.
        std::vector<unsigned char> buf (block_bytes);
        const std::uint64_t samples_per_piece = buf.size () / sample_bytes;
        for (std::uint64_t i = 0; i < rows; i++)
          for (std::uint64_t j0 = 0; j0 < cols; j0 += samples_per_piece)
            {
              octave_quit ();
              std::uint64_t n = std::min (samples_per_piece, cols - j0);
              outcome.samples_read += fill_block (
                  fp, buf.data (), n * sample_bytes, sample_bytes, stream_done);
              for (std::uint64_t j = 0; j < n; j++)
                out[(j0 + j) * rows + i]
                    = decode_sample<format> (buf.data () + j * sample_bytes);
            }
      }

    outcome.read_error = std::ferror (fp);
    return outcome;
  }

  raw_read_outcome
  read_raw_samples (std::FILE* fp, const raw_layout& layout, double* out)
  {
    switch (layout.format)
      {
      case sample_format::u8:
        return read_samples_as<sample_format::u8> (fp, layout, out);
      case sample_format::s16_little_endian:
        return read_samples_as<sample_format::s16_little_endian> (fp, layout,
                                                                  out);
      case sample_format::s16_big_endian:
        return read_samples_as<sample_format::s16_big_endian> (fp, layout, out);
      }
    return { 0, false };
  }

  // A count is the value truncated toward zero, of which the low 32 bits
  // are kept (so -1 names 4294967295).  Taken modulo 2^32 in floating point,
  // which is exact, so that no value can overflow an integer conversion.
  bool
  count_from_value (double value, std::uint32_t& count)
  {
    if (! std::isfinite (value))
      return false;
    const double two_32 = 4294967296.0;
    double low = std::fmod (std::trunc (value), two_32);
    if (low < 0)
      low += two_32;
    count = static_cast<std::uint32_t> (low);
    return true;
  }

  bool
  format_from_value (double value, sample_format& format)
  {
    double bpp = std::trunc (value);
    if (bpp == 8)
      format = sample_format::u8;
    else if (bpp == 16)
      format = sample_format::s16_little_endian;
    else if (bpp == -16)
      format = sample_format::s16_big_endian;
    else
      return false;
    return true;
  }

  std::uint32_t
  count_argument (const octave_value& arg, const char* message)
  {
    std::uint32_t count = 0;
    if (! arg.is_real_scalar ()
        || ! count_from_value (arg.double_value (), count))
      error ("%s", message);
    return count;
  }
}

DEFUN_DLD (bareread, args, ,
           "bareread nh rows cols bpp (FILE)\n"
           "\n"
           "Decode raw image formats.\n"
           "  nh -- number of header bytes\n"
           "  rows -- number of Y-pixels\n"
           "  cols -- number of X-pixels\n"
           "  bpp -- bits per pixel (8 or [-]16)\n")
{
  if (args.length () != 5)
    print_usage ();

  return call_at_boundary ("bareread", [&] () -> octave_value_list {
    raw_layout layout;
    layout.header_bytes = count_argument (
        args (0), "bareread: first argument (header bytes) must be a number");
    layout.rows = count_argument (
        args (1), "bareread: second argument (rows) must be a number");
    layout.cols = count_argument (
        args (2), "bareread: third argument (cols) must be a number");

    if (! args (3).is_real_scalar ())
      error ("bareread: forth argument (bpp) must be a number");
    if (! format_from_value (args (3).double_value (), layout.format))
      error ("bareread: forth argument (bpp) must be 8 or [-]16");

    const std::string file_name
        = file_name_argument (args (4), "bareread", "last");

    // A folder opens, but holds no samples: refused as mtxread and dibread
    // refuse it, not read as zeros.
    stdio_file file (file_name, "rb");
    if (! file.is_open () || file.is_folder ())
      error ("bareread: unable to open \"%s\"", file_name.c_str ());

    Matrix colormap (1, 3, 0.0);

    if (layout.rows == 0 || layout.cols == 0)
      error ("bareread: image must be a real matrix");

    const std::uint64_t samples = std::uint64_t (layout.rows) * layout.cols;
    NDArray image = uninitialized_matrix (layout.rows, layout.cols);
    raw_read_outcome outcome
        = read_raw_samples (file.get (), layout, image.fortran_vec ());

    if (outcome.read_error)
      warning_with_id ("bareread:short-file",
                       "bareread: error reading \"%s\" after %" PRIu64
                       " of %" PRIu64 " samples; the rest are 0",
                       file_name.c_str (), outcome.samples_read, samples);
    else if (outcome.samples_read < samples)
      warning_with_id ("bareread:short-file",
                       "bareread: \"%s\" holds only %" PRIu64 " of %" PRIu64
                       " samples; the rest are 0",
                       file_name.c_str (), outcome.samples_read, samples);

    return ovl (image, colormap);
  });
}

/*
## A file of bytes for the tests; returns its name.
%!function name = raw_file (bytes)
%!  name = tempname ();
%!  fid = fopen (name, "wb");
%!  fwrite (fid, bytes, "uint8");
%!  fclose (fid);
%!endfunction

%!test
%! f = raw_file (1:6);
%! unwind_protect
%!   [img, map] = bareread (0, 2, 3, 8, f);
%!   assert (img, [1 2 3; 4 5 6]);
%!   assert (map, [0 0 0]);
%!   ## A caller asking for one result gets the image.
%!   assert (bareread (0, 2, 3, 8, f), [1 2 3; 4 5 6]);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## Sample decoding: bytes, bpp, expected value.
%!test
%! cases = {[1 2],     16,  513;
%!          [1 2],    -16,  258;
%!          [255 254], 16, -257;
%!          [255 254],-16,   -2;
%!          [255],      8,  255;
%!          [0 128],   16, -32768;
%!          [127 255],-16,  32767};
%! for k = 1:rows (cases)
%!   f = raw_file (cases{k,1});
%!   unwind_protect
%!     assert (bareread (0, 1, 1, cases{k,2}, f), cases{k,3});
%!   unwind_protect_cleanup
%!     unlink (f);
%!   end_unwind_protect
%! endfor

## Header skipping, trailing bytes, truncation of the counts, integer and
## single arguments.
%!test
%! f = raw_file ([9*ones(1,10), 1:6, 99 99]);
%! unwind_protect
%!   assert (bareread (10, 2, 3, 8, f), [1 2 3; 4 5 6]);
%!   assert (bareread (10.7, 2.9, 3.2, 8.9, f), [1 2 3; 4 5 6]);
%!   assert (bareread (int8 (10), single (2), uint16 (3), int32 (8), f),
%!           [1 2 3; 4 5 6]);
%!   assert (bareread (0, 1, 2, 8, f), [9 9]);
%!   ## 16.5 is taken as 16, -16.5 as -16.
%!   assert (bareread (10, 1, 1, 16.5, f), 513);
%!   assert (bareread (10, 1, 1, -16.5, f), 258);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## 16-bit samples across rows: row-major file, column-major matrix.
%!test
%! v = int16 ([-3 1000 -32768; 32767 0 -1]);
%! f = tempname ();
%! unwind_protect
%!   fid = fopen (f, "wb");
%!   fwrite (fid, v.', "int16", 0, "ieee-le");
%!   fclose (fid);
%!   assert (bareread (0, 2, 3, 16, f), double (v));
%!   fid = fopen (f, "wb");
%!   fwrite (fid, v.', "int16", 0, "ieee-be");
%!   fclose (fid);
%!   assert (bareread (0, 2, 3, -16, f), double (v));
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## Images taller and wider than one block of the reader, against fread.
%!test
%! f = tempname ();
%! unwind_protect
%!   for dims = {[300 1000], [3 200000], [70000 3]}
%!     r = dims{1}(1);  c = dims{1}(2);
%!     v = int16 (randi ([-32768 32767], c, r));
%!     fid = fopen (f, "wb");
%!     fwrite (fid, [1 2 3], "uint8");
%!     fwrite (fid, v, "int16", 0, "ieee-be");
%!     fclose (fid);
%!     assert (bareread (3, r, c, -16, f), double (v.'));
%!   endfor
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## A short file keeps the full size, gives 0 for what is missing, and warns;
## a half sample at the end counts as missing.  The warning is printed
## unless turned off (Octave's test runner turns all warnings quiet).
%!test
%! f = raw_file ([1 0 2 0 3]);
%! saved_state = warning ();
%! warning ("off", "quiet");
%! warning ("on", "bareread:short-file");
%! unwind_protect
%!   ## Each case: header bytes, rows, cols, bpp, image, samples the file has.
%!   cases = {0,   2, 2, 16, [1 2; 0 0], 2;
%!            100, 1, 2,  8, [0 0],      0};
%!   for k = 1:rows (cases)
%!     [nh, r, c, bpp, expected, got] = cases{k,:};
%!     out = evalc ("img = bareread (nh, r, c, bpp, f);");
%!     assert (img, expected);
%!     [msg, id] = lastwarn ();
%!     assert (id, "bareread:short-file");
%!     assert (msg, sprintf ('bareread: "%s" holds only %d of %d samples; the rest are 0',
%!                           f, got, r * c));
%!     assert (strfind (out, msg));
%!   endfor
%!   lastwarn ("");
%!   bareread (0, 1, 5, 8, f);
%!   assert (lastwarn (), "");
%! unwind_protect_cleanup
%!   warning (saved_state);
%!   unlink (f);
%! end_unwind_protect

## A folder is refused, as mtxread and dibread refuse it.
%!test
%! d = tempname ();
%! mkdir (d);
%! unwind_protect
%!   fail ("bareread (0, 1, 2, 8, d)", sprintf ('bareread: unable to open "%s"', d));
%! unwind_protect_cleanup
%!   rmdir (d);
%! end_unwind_protect

## Header lengths beyond 2^31 need 64-bit offsets.
%!test
%! f = tempname ();
%! unwind_protect
%!   ## A sparse file: Octave's fseek does not move past the end.
%!   assert (system (sprintf ("truncate -s 3000000000 '%s'", f)), 0);
%!   fid = fopen (f, "ab");
%!   fwrite (fid, [7 8], "uint8");
%!   fclose (fid);
%!   assert (bareread (3e9, 1, 2, 8, f), [7 8]);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## Counts keep the low 32 bits: -1 rows asks for 4294967295 rows, which
## fails cleanly like any size that cannot be indexed.
%!test
%! f = raw_file (1:4);
%! unwind_protect
%!   assert (bareread (2^32 + 1, 1, 2^32 + 2, 8, f), [2 3]);
%!   fail ("bareread (0, -1, -1, 8, f)", "bareread: out of memory");
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## A size that can be indexed but not allocated fails cleanly too.  (Under
## AddressSanitizer, a failed allocation aborts instead.)
%!testif ; isempty (getenv ("RASTERFNS_SANITIZED"))
%! f = raw_file (1:4);
%! unwind_protect
%!   fail ("bareread (0, -1, 1e6, 8, f)", "bareread: out of memory");
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## Argument checks, in order: the first failing argument is reported.
%!error <Invalid call to bareread> bareread (0, 1, 1, 8)
%!error <Invalid call to bareread> bareread (0, 1, 1, 8, "f", 1)
%!error <first argument \(header bytes\) must be a number> bareread ("0", "1", 1, 8, "f")
%!error <first argument \(header bytes\) must be a number> bareread (NaN, 1, 1, 8, "f")
%!error <second argument \(rows\) must be a number> bareread (0, "1", 1, 12, 3)
%!error <second argument \(rows\) must be a number> bareread (0, [1 2], 1, 8, "f")
%!error <second argument \(rows\) must be a number> bareread (0, Inf, 1, 8, "f")
%!error <third argument \(cols\) must be a number> bareread (0, 1, 1i, 8, "f")
%!error <forth argument \(bpp\) must be a number> bareread (0, 1, 1, "8", "f")
%!error <forth argument \(bpp\) must be 8 or \[-\]16> bareread (0, 1, 1, 12, "f")
%!error <forth argument \(bpp\) must be 8 or \[-\]16> bareread (0, 1, 1, NaN, "f")
%!error <last argument must be a string> bareread (0, 1, 1, 8, 5)
%!error <unable to open "no/such/file"> bareread (0, 0, 1, 8, "no/such/file")

## The file is opened before the size is looked at.
%!test
%! f = raw_file (1);
%! unwind_protect
%!   fail ("bareread (0, 0, 1, 8, f)", "bareread: image must be a real matrix");
%!   fail ("bareread (0, 1, 0.5, 8, f)", "bareread: image must be a real matrix");
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect
*/

/*
%!demo
%! ## A 4 x 6 frame as a camera might write it: a 16-byte header of its
%! ## own, then 16-bit big-endian samples, row after row.  bareread skips
%! ## the header and gives the samples unscaled.
%! frame = 1000 * (1:4)' + (0:5)
%! f = tempname ();
%! unwind_protect
%!   fid = fopen (f, "wb");
%!   fwrite (fid, zeros (1, 16), "uint8");
%!   fwrite (fid, frame', "uint16", 0, "ieee-be");
%!   fclose (fid);
%!   [img, map] = bareread (16, 4, 6, -16, f)
%!   printf ("the samples written: %s\n", mat2str (isequal (img, frame)));
%!   ## The same file as 8-bit samples from its first byte: the 16 header
%!   ## bytes, then each sample's high and low byte (1000 = 3 * 256 + 232).
%!   img8 = bareread (0, 4, 6, 8, f)
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect
*/
