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

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <octave/oct.h>

#include "arguments.h"
#include "column_major.h"
#include "module_boundary.h"
#include "stdio_file.h"
#include "stream_io.h"
#include "text_scan.h"
#include "uninitialized_matrix.h"

namespace
{
  struct section_header
  {
    int rows;
    int columns;
  };

  section_header
  read_section_header (text_scan::cursor& text, section_header preset)
  {
    section_header header = preset;
    text_scan::skip_line (text, 31);
    text_scan::skip_line (text, 31);
    text_scan::skip_line (text, 7);
    text_scan::scan_count (text, header.rows);
    text_scan::skip_line (text, 10);
    text_scan::scan_count (text, header.columns);
    return header;
  }

  // Scans ROWS x COLS numbers, row by row, into the column-major OUT, a
  // band of rows at a time.
  void
  scan_image (text_scan::cursor& text, double& holding, double* out,
              std::size_t rows, std::size_t cols)
  {
    const std::size_t band_rows
        = column_major::band_rows (cols, sizeof (double));
    std::vector<double> band (std::min (band_rows, rows) * cols);
    for (std::size_t row0 = 0; row0 < rows; row0 += band_rows)
      {
        std::size_t nrows = std::min (band_rows, rows - row0);
        octave_quit ();
        for (std::size_t k = 0; k < nrows * cols; k++)
          {
            text_scan::scan_double (text, holding);
            band[k] = holding;
          }
        column_major::scatter_rows (
            band.data (), nrows, cols, row0, rows, out,
            [] (double v) { return v; }, [] () { octave_quit (); });
      }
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

    std::vector<unsigned char> contents;
    if (rastkit::read_rest (file.get (), contents)
        != rastkit::raster_error::none)
      error ("mtxread: error reading \"%s\"", file_name.c_str ());
    file.close ();

    const char* first = reinterpret_cast<const char*> (contents.data ());
    text_scan::cursor text{ first, first + contents.size () };
    double holding = 0;

    const section_header map_header = read_section_header (text, { -1, -1 });
    if (map_header.columns != 3 || map_header.rows < 1)
      error ("mtxread: colormap must be a real N x 3 matrix");

    NDArray map = uninitialized_matrix (map_header.rows, 3);
    double* map_data = map.fortran_vec ();
    for (int i = 0; i < map_header.rows; i++)
      for (int j = 0; j < 3; j++)
        {
          // "%lf ": the blank directive is not reached when the
          // conversion fails.
          if (text_scan::scan_double (text, holding))
            text_scan::skip_space (text);
          map_data[i + j * std::size_t (map_header.rows)] = holding;
        }

    const section_header img_header = read_section_header (text, { 0, 0 });
    if (img_header.columns < 1 || img_header.rows < 1)
      error ("mtxread: image must be a real matrix");

    NDArray img = uninitialized_matrix (img_header.rows, img_header.columns);
    scan_image (text, holding, img.fortran_vec (), img_header.rows,
                img_header.columns);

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
## a file that ends in the middle of the image; an image section with no
## numbers at all; text where a number should be, which stops the scans;
## the beginnings of numbers, which each fail one element and are passed
## over; whole NaNs and infinities; a colormap section without numbers, so
## that nothing has been read before its elements.
%!test
%! map_1 = "# name: map\n# name: matrix\n# rows: 1\n# columns: 3\n1 2 3\n";
%! img_header = @(r, c) sprintf ("# name: X\n# name: matrix\n# rows: %d\n# columns: %d\n", r, c);
%! cases = {[map_1 img_header(2, 2) "  7   8 \n  9 "], [1 2 3], [7 8; 9 9];
%!          [map_1 img_header(1, 2)],                [1 2 3], [3 3];
%!          [map_1 img_header(1, 3) "  5 abc 6"],    [1 2 3], [5 5 5];
%!          [map_1 img_header(1, 3) "9 - 5"],        [1 2 3], [9 9 5];
%!          [map_1 img_header(1, 8) "4 1e 5 . 0x in na 6"], [1 2 3], [4 4 5 5 5 5 5 6];
%!          [map_1 img_header(1, 3) "1e+ 1.5e- 8"],  [1 2 3], [3 3 8];
%!          [map_1 img_header(1, 4) "NaN(12) -inf nan( 2"], [1 2 3], [NaN -Inf -Inf 2];
%!          ["# name: map\n# name: matrix\n# rows: 2\n# columns: 3\n" img_header(1, 1)], ...
%!          zeros(2, 3), 0};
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

## Counts too large to allocate are a clean error.
%!test
%! f = text_file ("# name: map\n# name: matrix\n# rows: 1\n# columns: 3\n1 2 3\n# name: X\n# name: matrix\n# rows: 2147483647\n# columns: 99999999999\n");
%! unwind_protect
%!   fail ("mtxread (f)", "mtxread: out of memory or dimension too large");
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

%!error <Invalid call to mtxread> mtxread ()
%!error <Invalid call to mtxread> mtxread ("a", "b")
%!error <mtxread: first argument must be a string> mtxread (1)
%!error <mtxread: unable to open "no/such/file"> mtxread ("no/such/file")
%!error <mtxread: error reading "/"> mtxread ("/")
*/
