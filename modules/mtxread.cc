// mtxread: read an image pair in the text image format.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The reader is positional, as files in this format have always been read:
// it skips the name lines and the words before the counts by character
// counts and line ends, never compares them, and scans the counts and the
// numbers as scanf would.  Each section header is read as
//
//   skip a line (at most 31 characters, up to and including a line feed)
//   skip a line
//   skip at most 7 characters ("# rows:"), the same way
//   scan a count, "%i\n"
//   skip at most 10 characters ("# columns:")
//   scan a count, "%i\n"
//
// Colormap numbers are scanned with "%lf ", image numbers with "%lf".  Every
// scanned number lands in one holding value, from which each element is
// stored, so an element whose scan finds no number repeats the last number
// read anywhere in the file (0 before the first).  A failed scan consumes
// what scanf consumes (ISO C's rule: the beginning of a number, such as "-"
// or "1e", but not other text), and the next element is scanned from there.
//
// A regular file too small for the elements its header announces (each
// takes at least a digit and a separator) is refused before they are
// allocated; a file that ends before its last element gives the rest the
// holding value and warns (mtxread:short-file).  A pipe is read
// only as far as the image goes.

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <octave/oct.h>

#include "base/transpose.h"
#include "base/stdio_file.h"
#include "base/stream_io.h"
#include "octave_glue/arguments.h"
#include "octave_glue/module_boundary.h"
#include "octave_glue/uninitialized_matrix.h"
#include "text_kernels/streamed_text.h"

namespace
{
  struct section_header
  {
    int rows;
    int columns;
  };

  section_header
  read_section_header (streamed_text& text, section_header preset)
  {
    section_header header = preset;
    text.skip_line (31);
    text.skip_line (31);
    text.skip_line (7);
    text.scan_count (header.rows);
    text.skip_line (10);
    text.scan_count (header.columns);
    return header;
  }

  // Scans ROWS x COLS numbers, row by row, into the column-major OUT, a
  // band of rows at a time.  Returns how many elements came before the end
  // of the file: all of them unless it ended early.
  std::uint64_t
  scan_image (streamed_text& text, double& holding, double* out,
              std::size_t rows, std::size_t cols)
  {
    const std::uint64_t elements = std::uint64_t (rows) * cols;
    std::uint64_t before_end = elements;
    const std::size_t band_rows = transpose::band_rows (cols, sizeof (double));
    std::vector<double> band (std::min (band_rows, rows) * cols);
    for (std::size_t row0 = 0; row0 < rows; row0 += band_rows)
      {
        std::size_t nrows = std::min (band_rows, rows - row0);
        octave_quit ();
        for (std::size_t k = 0; k < nrows * cols; k++)
          {
            if (! text.scan_double (holding) && before_end == elements
                && text.exhausted ())
              before_end = row0 * cols + k;
            band[k] = holding;
          }
        double* const planes[] = { out };
        transpose::scatter_tiles (
            band.data (), nrows, cols, 1, row0, rows, planes,
            [] (double v) { return v; }, [] () { octave_quit (); });
      }
    return before_end;
  }

  // Each element takes at least a digit and, but for the last of the
  // file, a separator.
  std::uint64_t
  smallest_text_bytes (std::uint64_t elements)
  {
    return 2 * elements - 1;
  }
}

DEFUN_DLD (mtxread, args, ,
           "mtxread (FILE)\n"
           "\n"
           "Decode Octaves IMG format.")
{
  if (args.length () != 1)
    print_usage ();

  return call_at_boundary ("mtxread", [&] () -> octave_value_list {
    const std::string file_name
        = file_name_argument (args (0), "mtxread", "first");

    stdio_file file (file_name, "r");
    if (! file.is_open ())
      error ("mtxread: unable to open \"%s\"", file_name.c_str ());

    // A pipe or a device is read only as far as the image goes; the size
    // of a regular file is known, and nothing is allocated for more
    // elements than it can hold.
    const long long file_bytes = rastkit::bytes_remaining (file.get ());
    streamed_text text (fileno (file.get ()));
    auto refuse_read_error = [&] () {
      if (text.failed ())
        error ("mtxread: error reading \"%s\"", file_name.c_str ());
    };
    auto refuse_more_than_file_holds = [&] (const section_header& header,
                                            const char* what) {
      const std::uint64_t elements
          = std::uint64_t (header.rows) * std::uint64_t (header.columns);
      if (file_bytes >= 0
          && smallest_text_bytes (elements)
                 > std::uint64_t (file_bytes) - text.offset ())
        error_with_id ("mtxread:truncated",
                       "mtxread: \"%s\" is too short for the %d x %d "
                       "%s its header announces",
                       file_name.c_str (), header.rows, header.columns, what);
    };
    double holding = 0;

    const section_header map_header = read_section_header (text, { -1, -1 });
    refuse_read_error ();
    if (map_header.columns != 3 || map_header.rows < 1)
      error ("mtxread: colormap must be a real N x 3 matrix");
    refuse_more_than_file_holds (map_header, "colormap");

    NDArray map = uninitialized_matrix (map_header.rows, 3);
    double* map_data = map.fortran_vec ();
    for (int i = 0; i < map_header.rows; i++)
      for (int j = 0; j < 3; j++)
        {
          // "%lf ": the blank directive is not reached when the
          // conversion fails.
          if (text.scan_double (holding))
            text.skip_space ();
          map_data[i + j * std::size_t (map_header.rows)] = holding;
        }

    const section_header img_header = read_section_header (text, { 0, 0 });
    refuse_read_error ();
    if (img_header.columns < 1 || img_header.rows < 1)
      error ("mtxread: image must be a real matrix");
    refuse_more_than_file_holds (img_header, "image");

    NDArray img = uninitialized_matrix (img_header.rows, img_header.columns);
    const std::uint64_t before_end = scan_image (
        text, holding, img.fortran_vec (), img_header.rows, img_header.columns);
    refuse_read_error ();
    file.close ();

    const std::uint64_t elements
        = std::uint64_t (img_header.rows) * std::uint64_t (img_header.columns);
    if (before_end < elements)
      warning_with_id ("mtxread:short-file",
                       "mtxread: \"%s\" ends after %" PRIu64 " of %" PRIu64
                       " image elements; the rest repeat the last number",
                       file_name.c_str (), before_end, elements);

    return ovl (img, map);
  });
}

/*
## Writes TEXT to a new temporary file; returns its name.
%!function name = text_file (text)
%!  name = tempname ();
%!  fid = fopen (name, "wb");
%!  fwrite (fid, text, "char");
%!  fclose (fid);
%!endfunction

## What mtxwrite writes comes back in the same shapes, the colormap to five
## decimals and the image to whole numbers; the image is the first result.
%!test
%! f = tempname ();
%! unwind_protect
%!   map = [0 0 0; 1 0.5 0.25; 1/3 2/3 0.123456];
%!   for img = {[1 2 1; 2 2 1], 3, reshape(1:3*45, 3, 45), (1:50)', rand(7,9)*1000-500}
%!     mtxwrite (f, map, img{1});
%!     [x, m] = mtxread (f);
%!     assert (x, round (img{1}));
%!     assert (m, round (map * 1e5) / 1e5, 1e-15);
%!     assert (mtxread (f), x);
%!   endfor
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## Odd layouts that the positional reading accepts: counts in capitals, in
## octal and hexadecimal, with a sign and blank lines after them; numbers
## spread over lines in any way; carriage-return line ends; text after the
## image.
%!test
%! text = ["# NAME: MAP\n# NAME: MATRIX\n# ROWS: 010\n# COLUMNS: +3\n\n\n", ...
%!         "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24\n", ...
%!         "# name: X\r\n# name: matrix\r\n# rows: 0x2\r\n# columns: 2\r\n", ...
%!         "  1.5e1\r\n\r\n -2 \t 3\r\n0x10 trailing words\n# name: more\n"];
%! f = text_file (text);
%! unwind_protect
%!   [x, m] = mtxread (f);
%!   assert (m, reshape (1:24, 3, 8)');
%!   assert (x, [15 -2; 3 16]);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## An element whose scan finds no number repeats the last number read,
## also across the sections; before the first number it is 0.  The cases:
## a file that ends in the middle of the image; text where a number should
## be, which stops the scans;
## the beginnings of numbers, which each fail one element and are passed
## over; whole NaNs and infinities; a colormap section without numbers, so
## that nothing has been read before its elements.
%!test
%! map_1 = "# name: map\n# name: matrix\n# rows: 1\n# columns: 3\n1 2 3\n";
%! img_header = @(r, c) sprintf ("# name: X\n# name: matrix\n# rows: %d\n# columns: %d\n", r, c);
%! cases = {[map_1 img_header(2, 2) "  7   8 \n  9 "], [1 2 3], [7 8; 9 9];
%!          [map_1 img_header(1, 3) "  5 abc 6"],    [1 2 3], [5 5 5];
%!          [map_1 img_header(1, 3) "9 - 5"],        [1 2 3], [9 9 5];
%!          [map_1 img_header(1, 8) "4 1e 5 . 0x in na 6"], [1 2 3], [4 4 5 5 5 5 5 6];
%!          [map_1 img_header(1, 3) "1e+ 1.5e- 8"],  [1 2 3], [3 3 8];
%!          [map_1 img_header(1, 4) "NaN(12) -inf nan( 2"], [1 2 3], [NaN -Inf -Inf 2];
%!          ["# name: map\n# name: matrix\n# rows: 2\n# columns: 3\n" img_header(1, 1) "5"], ...
%!          zeros(2, 3), 5};
%! for k = 1:rows (cases)
%!   [text, expected_map, expected_img] = cases{k,:};
%!   f = text_file (text);
%!   unwind_protect
%!     [x, m] = mtxread (f);
%!     assert (m, expected_map);
%!     assert (x, expected_img);
%!   unwind_protect_cleanup
%!     unlink (f);
%!   end_unwind_protect
%! endfor

## Headers that the counts checks refuse.
%!test
%! good_map = "# name: map\n# name: matrix\n# rows: 1\n# columns: 3\n1 2 3\n";
%! cases = {
%!   "", "colormap";
%!   ["extra line\n" good_map "# name: X\n# name: matrix\n# rows: 1\n# columns: 1\n5"], "colormap";
%!   "# name: map\n# name: matrix\n# rows: 1\n# columns: 4\n1 2 3 4\n", "colormap";
%!   "# name: map\n# name: matrix\n# rows: 0\n# columns: 3\n", "colormap";
%!   "# name: map\n# name: matrix\n# rows: -1\n# columns: 3\n", "colormap";
%!   ## a name line of more than 30 characters shifts what follows
%!   ["# name: a_name_longer_than_thirty_characters\n" good_map(13:end)], "colormap";
%!   [good_map "# name: X\n# name: matrix\n# rows: 0\n# columns: 2\n"], "image";
%!   [good_map "# name: X\n# name: matrix\n# rows: 2\n# columns: -2\n"], "image";
%!   [good_map "# name: X\n# name: matrix\n# rows: 2\n"], "image";
%!   good_map, "image"};
%! messages.colormap = "mtxread: colormap must be a real N x 3 matrix";
%! messages.image = "mtxread: image must be a real matrix";
%! for k = 1:rows (cases)
%!   f = text_file (cases{k,1});
%!   unwind_protect
%!     fail ("mtxread (f)", messages.(cases{k,2}));
%!   unwind_protect_cleanup
%!     unlink (f);
%!   end_unwind_protect
%! endfor

## A file too short for the elements its header announces (each takes at
## least a digit and a separator) is refused before anything is allocated
## for them; the last number of the file needs no separator.
%!test
%! map_1 = "# name: map\n# name: matrix\n# rows: 1\n# columns: 3\n1 2 3\n";
%! img_header = @(r, c) sprintf ("# name: X\n# name: matrix\n# rows: %d\n# columns: %d\n", r, c);
%! cases = {[map_1 img_header(20000, 20000) "1 2 3"], "20000 x 20000 image";
%!          [map_1 img_header(1, 2)],                  "1 x 2 image";
%!          [map_1 img_header(2, 2) "1 2 3"],          "2 x 2 image";
%!          "# name: map\n# name: matrix\n# rows: 3\n# columns: 3\n1 2 3 4 5 6 7 8", "3 x 3 colormap"};
%! for k = 1:rows (cases)
%!   f = text_file (cases{k,1});
%!   unwind_protect
%!     try
%!       mtxread (f);
%!       error ("mtxread read a file too short for its header");
%!     catch err
%!       assert (err.identifier, "mtxread:truncated");
%!       assert (err.message, sprintf ('mtxread: "%s" is too short for the %s its header announces', f, cases{k,2}));
%!     end_try_catch
%!   unwind_protect_cleanup
%!     unlink (f);
%!   end_unwind_protect
%! endfor
%! f = text_file ([map_1 img_header(2, 2) "1 2 3 4"]);
%! unwind_protect
%!   assert (mtxread (f), [1 2; 3 4]);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## A file that ends before the last image element warns and keeps its
## result; text that is not a number, or a complete file, does not warn.
%!test
%! map_1 = "# name: map\n# name: matrix\n# rows: 1\n# columns: 3\n1 2 3\n";
%! img_header = @(r, c) sprintf ("# name: X\n# name: matrix\n# rows: %d\n# columns: %d\n", r, c);
%! saved_state = warning ();
%! warning ("off", "quiet");
%! warning ("on", "mtxread:short-file");
%! unwind_protect
%!   ## Each case: text, image, elements before the end ([] for no warning).
%!   cases = {[img_header(2, 2) "  7   8 \n  9 "],  [7 8; 9 9],   3;
%!            [img_header(1, 3) "7 8 1e"],         [7 8 8],      2;
%!            [img_header(1, 3) "5 abc 6"],        [5 5 5],      [];
%!            [img_header(1, 2) "5 6"],            [5 6],        []};
%!   for k = 1:rows (cases)
%!     [text, expected, before_end] = cases{k,:};
%!     f = text_file ([map_1 text]);
%!     unwind_protect
%!       lastwarn ("");
%!       out = evalc ("x = mtxread (f);");
%!       assert (x, expected);
%!       [msg, id] = lastwarn ();
%!       if (isempty (before_end))
%!         assert (id, "");
%!       else
%!         assert (id, "mtxread:short-file");
%!         assert (msg, sprintf ('mtxread: "%s" ends after %d of %d image elements; the rest repeat the last number',
%!                               f, before_end, numel (expected)));
%!         assert (strfind (out, msg));
%!       endif
%!     unwind_protect_cleanup
%!       unlink (f);
%!     end_unwind_protect
%!   endfor
%!   lastwarn ("");
%! unwind_protect_cleanup
%!   warning (saved_state);
%! end_unwind_protect

%!error <Invalid call to mtxread> mtxread ()
%!error <Invalid call to mtxread> mtxread ("a", "b")
%!error <mtxread: first argument must be a string> mtxread (1)
%!error <mtxread: unable to open "no/such/file"> mtxread ("no/such/file")
%!error <mtxread: error reading "/"> mtxread ("/")
*/

/*
%!demo
%! ## A text image written by hand: two colours and a 2 x 3 image, whose
%! ## numbers may be spread over the lines in any way.
%! f = tempname ();
%! unwind_protect
%!   fid = fopen (f, "w");
%!   fputs (fid, ["# name: map\n# name: matrix\n# rows: 2\n# columns: 3\n", ...
%!                "0 0 0\n1 0.5 0\n", ...
%!                "# name: X\n# name: matrix\n# rows: 2\n# columns: 3\n", ...
%!                "1 2\n2 1 1 2\n"]);
%!   fclose (fid);
%!   [X, map] = mtxread (f)
%!   printf ("pixel (1,2) is index %d, red, green and blue %s\n",
%!           X(1,2), mat2str (map(X(1,2),:)));
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect
*/
