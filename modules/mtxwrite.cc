// mtxwrite: write an image pair in the text image format.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The format, byte for byte (N colormap rows, R x C image):
//
//   # name: map
//   # name: matrix
//   # rows: N
//   # columns: 3
//   one line per colormap row: "%7.5f %7.5f %7.5f"
//   # name: X
//   # name: matrix
//   # rows: R
//   # columns: C
//   each image row on lines of its own, 20 values a line, "%3.0f " each
//
// Line ends are written in front of the line they open, so the file ends
// with the space after the last value and no line end.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <octave/oct.h>

#include "base/transpose.h"
#include "base/output_file.h"
#include "base/stream_io.h"
#include "octave_glue/arguments.h"
#include "octave_glue/module_boundary.h"
#include "text_kernels/fixed_format.h"

namespace
{
  constexpr int values_per_line = 20;

  void
  write_colormap (rastkit::buffered_writer& out, const double* map,
                  std::size_t rows)
  {
    char text[fixed_format::max_chars];
    out.put ("# name: map\n# name: matrix\n# rows: ");
    out.put (std::to_string (rows));
    out.put ("\n# columns: 3");
    for (std::size_t i = 0; i < rows; i++)
      for (std::size_t j = 0; j < 3; j++)
        {
          out.put (j == 0 ? '\n' : ' ');
          out.put ({ text, std::size_t (fixed_format::format_7_5f (
                               map[i + j * rows], text)) });
        }
  }

  void
  write_image (rastkit::buffered_writer& out, const double* img,
               std::size_t rows, std::size_t cols)
  {
    // A number, the line end before it and the blank after it.
    constexpr std::ptrdiff_t number_room = fixed_format::max_chars + 2;
    std::vector<char> chunk (std::size_t (1) << 16);
    out.put ("\n# name: X\n# name: matrix\n# rows: ");
    out.put (std::to_string (rows));
    out.put ("\n# columns: ");
    out.put (std::to_string (cols));

    const std::size_t band_rows = transpose::band_rows (cols, sizeof (double));
    std::vector<double> band (std::min (band_rows, rows) * cols);
    for (std::size_t row0 = 0; row0 < rows; row0 += band_rows)
      {
        std::size_t nrows = std::min (band_rows, rows - row0);
        octave_quit ();
        transpose::gather_planes<1> (img, rows, cols, 0, row0, nrows,
                                     band.data (), cols, 1,
                                     [] (double v) { return v; });

        // The numbers are formatted straight into a chunk of text, which
        // goes to the writer when it may not hold the next one.
        char* p = chunk.data ();
        for (std::size_t r = 0; r < nrows; r++)
          for (std::size_t c = 0; c < cols; c++)
            {
              if (chunk.data () + chunk.size () - p < number_room)
                {
                  out.put ({ chunk.data (), std::size_t (p - chunk.data ()) });
                  p = chunk.data ();
                }
              if (c % values_per_line == 0)
                *p++ = '\n';
              p += fixed_format::format_3_0f (band[r * cols + c], p);
              *p++ = ' ';
            }
        out.put ({ chunk.data (), std::size_t (p - chunk.data ()) });
      }
  }

  // A real two-dimensional array of numbers or logicals.  Octave holds
  // scalars and ranges in types of their own, which are matrices all the
  // same.  Text is not a matrix of numbers.
  bool
  is_real_matrix (const octave_value& v)
  {
    return (v.isnumeric () || v.islogical ()) && v.isreal () && v.ndims () == 2;
  }
}

DEFUN_DLD (mtxwrite, args, ,
           "mtxwrite (FILE, COLORMAP, IMG)\n"
           "\n"
           "Write the image in Octaves IMG format to the file FILE.")
{
  if (args.length () != 3)
    print_usage ();

  return call_at_boundary ("mtxwrite", [&] () -> octave_value_list {
    const std::string file_name
        = file_name_argument (args (0), "mtxwrite", "first");

    // Everything is checked before the file is opened, so that a refused
    // call creates no file, changes none, and never waits for the reader
    // of a FIFO.
    const octave_value& map_arg = args (1);
    if (! is_real_matrix (map_arg) || map_arg.columns () != 3
        || map_arg.rows () < 1)
      error ("mtxwrite: colormap must be a real N x 3 matrix");

    const octave_value& img_arg = args (2);
    if (! is_real_matrix (img_arg) || img_arg.rows () == 0
        || img_arg.columns () == 0)
      error ("mtxwrite: img must be a real matrix");

    const Matrix map = map_arg.matrix_value ();
    const Matrix img = img_arg.matrix_value ();

    output_file file (file_name);
    if (! file.is_open ())
      error ("mtxwrite: unable to open \"%s\"", file_name.c_str ());

    bool written;
    {
      rastkit::buffered_writer out (file.get ());
      write_colormap (out, map.data (), map.rows ());
      write_image (out, img.data (), img.rows (), img.columns ());
      written = out.flush () == rastkit::raster_error::none;
    }
    if (! written || ! file.commit ())
      error ("mtxwrite: error writing \"%s\"", file_name.c_str ());

    return ovl (0.0);
  });
}

/*
## Reads a file as one string of bytes.
%!function text = file_text (name)
%!  fid = fopen (name, "rb");
%!  text = char (fread (fid, Inf, "uint8").');
%!  fclose (fid);
%!endfunction

## The layout, byte for byte.
%!test
%! f = tempname ();
%! unwind_protect
%!   assert (mtxwrite (f, [0 0 0; 1 0.5 0.25], [1 2 1; 2 2 1]), 0);
%!   expected = ["# name: map\n# name: matrix\n# rows: 2\n# columns: 3\n", ...
%!               "0.00000 0.00000 0.00000\n1.00000 0.50000 0.25000\n", ...
%!               "# name: X\n# name: matrix\n# rows: 2\n# columns: 3\n", ...
%!               "  1   2   1 \n  2   2   1 "];
%!   assert (file_text (f), expected);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## Rows of 20, 21 and 45 values: 20 to a line, a row never continues the
## line of the one before.
%!test
%! f = tempname ();
%! unwind_protect
%!   for cols = [20 21 45]
%!     img = reshape (1:2*cols, 2, cols);
%!     mtxwrite (f, [0 0 0], img);
%!     lines = strsplit (file_text (f), "\n");
%!     image_lines = lines(10:end);
%!     per_row = ceil (cols / 20);
%!     assert (numel (image_lines), 2 * per_row);
%!     for r = 1:2
%!       row_text = [image_lines{(r-1)*per_row + (1:per_row)}];
%!       assert (row_text, sprintf ("%3.0f ", img(r,:)));
%!       counts = cellfun (@(l) numel (strsplit (strtrim (l), " ")),
%!                         image_lines((r-1)*per_row + (1:per_row)));
%!       assert (counts, [20*ones(1, per_row-1), cols - 20*(per_row-1)]);
%!     endfor
%!   endfor
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## Values as the C library's "%3.0f" and "%7.5f" print them (Octave's
## sprintf hands finite values to it): halves rounded to even, the sign of
## a negative value that rounds to zero, wide values, nothing clamped.
%!test
%! f = tempname ();
%! unwind_protect
%!   img = [2.4 1000 -1 0.5 1.5 2.5 -0.5 -0 1e15 -123456.5 7.4999999 ...
%!          99999999 -1e-300 4503599627370497 123.5 124.5];
%!   map = [255 -0.25 0.015625; 1e9 -3e-6 0.123455; 1/3 2/3 12345.678915;
%!          0.000005 -0.000015 9.999995; 0.3 2^-20 -2^-17];
%!   mtxwrite (f, map, img);
%!   lines = strsplit (file_text (f), "\n");
%!   for i = 1:rows (map)
%!     assert (lines{4+i}, sprintf ("%7.5f %7.5f %7.5f", map(i,:)));
%!   endfor
%!   assert (lines{end}, sprintf ("%3.0f ", img));
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## Non-finite values as the C library spells them.
%!test
%! f = tempname ();
%! unwind_protect
%!   mtxwrite (f, [NaN Inf -Inf], [NaN Inf -Inf]);
%!   lines = strsplit (file_text (f), "\n");
%!   assert (lines{5}, "    nan     inf    -inf");
%!   assert (lines{10}, "nan inf -inf ");
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## Today's Octave keeps scalars, ranges, logicals and integers in types of
## their own; all are real matrices.
%!test
%! f = tempname ();
%! unwind_protect
%!   mtxwrite (f, int8 ([1 2 3]), 7);
%!   assert (file_text (f)(end-3:end), "  7 ");
%!   mtxwrite (f, [0 0 0], 1:3);
%!   assert (file_text (f)(end-11:end), "  1   2   3 ");
%!   mtxwrite (f, single ([0.5 1 2]), true (1, 2));
%!   assert (strsplit (file_text (f), "\n"){5}, "0.50000 1.00000 2.00000");
%!   assert (file_text (f)(end-7:end), "  1   1 ");
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## A refused matrix leaves an existing file as it was; a new file is left
## empty.
%!test
%! f = tempname ();
%! unwind_protect
%!   mtxwrite (f, [0 0 0], 1);
%!   before = file_text (f);
%!   bad_maps = {zeros(0, 3), [1 2], [1 2 3 4], [1i 0 0], {1, 2, 3}, ...
%!               ones(1, 3, 2), "abc"};
%!   for k = 1:numel (bad_maps)
%!     fail ("mtxwrite (f, bad_maps{k}, 1)",
%!           "mtxwrite: colormap must be a real N x 3 matrix");
%!     assert (file_text (f), before);
%!   endfor
%!   bad_images = {zeros(0, 2), zeros(2, 0), [], 1i, {1}, ones(2, 2, 2), "x"};
%!   for k = 1:numel (bad_images)
%!     fail ("mtxwrite (f, [0 0 0], bad_images{k})",
%!           "mtxwrite: img must be a real matrix");
%!     assert (file_text (f), before);
%!   endfor
%!   unlink (f);
%!   fail ("mtxwrite (f, [1 2], 1)", "colormap must be a real N x 3 matrix");
%!   assert (! exist (f, "file"));
%! unwind_protect_cleanup
%!   if (exist (f, "file"))
%!     unlink (f);
%!   endif
%! end_unwind_protect

## A shorter image replaces a longer file whole.
%!test
%! f = tempname ();
%! unwind_protect
%!   mtxwrite (f, [0 0 0], ones (50));
%!   mtxwrite (f, [0 0 0], 1);
%!   assert (file_text (f)(end-16:end), "# columns: 1\n  1 ");
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## A full disk is an error, not success: one value waits in a buffer and
## fails only when the file is closed; some 4 MB of text fail in the writes
## themselves, past every buffer, and leave nothing for the close to find.
%!error <mtxwrite: error writing "/dev/full"> mtxwrite ("/dev/full", [0 0 0], 1)
%!error <mtxwrite: error writing "/dev/full"> mtxwrite ("/dev/full", [0 0 0], 100 * ones (1000))

%!error <Invalid call to mtxwrite> mtxwrite ("f", [0 0 0])
%!error <Invalid call to mtxwrite> mtxwrite ("f", [0 0 0], 1, 2)
%!error <mtxwrite: first argument must be a string> mtxwrite (1, [1 2], {})
%!error <mtxwrite: unable to open "no/such/dir/f"> mtxwrite ("no/such/dir/f", [0 0 0], 1)
%!error <mtxwrite: unable to open "/"> mtxwrite ("/", [0 0 0], 1)
*/

/*
%!demo
%! ## A 3 x 4 image of three colours, and the text file that holds it:
%! ## the colormap with five decimals, then the indices.
%! map = [0 0 0; 1 0.5 0.25; 1 1 1];
%! X = [1 2 3 2; 2 3 2 1; 3 2 1 1];
%! f = tempname ();
%! unwind_protect
%!   mtxwrite (f, map, X);
%!   printf ("%s\n", fileread (f));
%!   [X2, map2] = mtxread (f);
%!   printf ("read back: image identical %s, colormap identical %s\n",
%!           mat2str (isequal (X2, X)), mat2str (isequal (map2, map)));
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect
*/
