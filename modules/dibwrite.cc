// dibwrite: write an image pair as an OS/2 or Windows bitmap.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <string>

#include <octave/oct.h>

#include "octave_glue/module_boundary.h"
#include "rastkit/raster_module.h"

DEFUN_DLD (dibwrite, args, ,
           "dibwrite (FILE, COLORMAP, IMG [,TYPE])\n"
           "\n"
           "Write the image in OS/2 or Windows bitmap format to the file FILE.")
{
  return call_at_boundary ("dibwrite", [&] () -> octave_value_list {
    // TYPE is looked at before anything else, the argument count included.
    std::int32_t variant = RASTKIT_DIB_OS2;
    if (args.length () == 4)
      {
        if (! args (3).is_string ())
          error ("dibwrite: fourth argument must be a string");
        const std::string type = args (3).string_value ();
        if (type == "windows")
          variant = RASTKIT_DIB_WINDOWS;
        else if (type != "os2")
          error ("dibwrite: fourth argument must be \"windows\" or \"os2\"");
      }
    return write_raster_file ("dibwrite", args, rastkit_write_dib, &variant);
  });
}

/*
## Reads the header's depth and palette size (Windows, 40-byte header) or
## depth (OS/2 12-byte header) of a written file.
%!function [bpp, entries, header_size] = dib_fields (name)
%!  fid = fopen (name, "rb");
%!  bytes = fread (fid, 54, "uint8")';
%!  fclose (fid);
%!  le = @(k, n) sum (bytes(k + (1:n)) .* 256 .^ (0:n-1));
%!  header_size = le (14, 4);
%!  if (header_size == 12)
%!    bpp = le (24, 2);
%!    entries = (le (10, 4) - 26) / 3;
%!  else
%!    bpp = le (28, 2);
%!    entries = le (46, 4);
%!  endif
%!endfunction

## A small image in distinct colours, with no symmetry, so that a flip, a
## transposition or a swap of channels shows.
%!shared map, X
%! map = [1 0 0; 0 1 0; 0 0 1; 1 1 0; 0.2 0.4 0.6];
%! X = [1 2 3 4 5; 2 3 4 5 1; 5 5 1 1 2];

## Both variants read back as written; the Windows palette holds exactly the
## colours of the colormap, the OS/2 one is padded to the depth.
%!test
%! f = [tempname() ".bmp"];
%! unwind_protect
%!   assert (dibwrite (f, map, X, "windows"), 0);
%!   [X2, map2] = dibread (f);
%!   assert (X2, X);
%!   assert (map2, round (map * 255) / 255);
%!   assert (dib_fields (f), 4);
%!   assert (dibwrite (f, map, X), 0);
%!   [X2, map2] = dibread (f);
%!   assert (X2, X);
%!   assert (rows (map2), 16);
%!   assert (map2(1:5,:), round (map * 255) / 255);
%!   assert (map2(6:end,:), zeros (11, 3));
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## The depth is the smallest that holds the colours; beyond 256 colours the
## pixels are stored as true colour, which reads back as the distinct
## colours used.
%!test
%! f = [tempname() ".bmp"];
%! unwind_protect
%!   for n = [1 2 3 16 17 256 257 1000]
%!     m = [(0:n-1)' / max(n-1, 1), mod((0:n-1)' * 7, n) / n, ones(n, 1) / 2];
%!     m = round (m * 255) / 255;
%!     img = reshape (mod (0:3*n-1, n) + 1, 3, n);
%!     dibwrite (f, m, img, "windows");
%!     [bpp, entries] = dib_fields (f);
%!     depths = [1 4 8 24];
%!     expected_bpp = depths(find (n <= [2 16 256 Inf], 1));
%!     assert ([bpp, entries], [expected_bpp, n * (n <= 256)]);
%!     [X2, map2] = dibread (f);
%!     assert (map2(X2,:), m(img,:));
%!     if (n <= 256)
%!       assert (X2, img);
%!     endif
%!   endfor
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## TYPE "os2" writes the same file as no TYPE; uint8 and uint16 images are
## indices from 0, single ones from 1.
%!test
%! f1 = tempname ();
%! f2 = tempname ();
%! unwind_protect
%!   dibwrite (f1, map, X);
%!   dibwrite (f2, map, uint8 (X - 1), "os2");
%!   assert (fileread (f2), fileread (f1));
%!   dibwrite (f2, map, uint16 (X - 1));
%!   assert (fileread (f2), fileread (f1));
%!   dibwrite (f2, single (map), single (X));
%!   assert (fileread (f2), fileread (f1));
%! unwind_protect_cleanup
%!   unlink (f1);
%!   unlink (f2);
%! end_unwind_protect

## Other decoders see the same pixels: netpbm's bmptopnm, Pillow,
## ImageMagick and Octave's imread, for both variants and every depth.
%!testif ; ! isempty (file_in_path (getenv ("PATH"), "bmptopnm")) && exist ("/usr/bin/convert", "file") && exist ("/usr/bin/python3", "file")
%! f = [tempname() ".bmp"];
%! ppm = [tempname() ".ppm"];
%! unwind_protect
%!   rand ("seed", 3);
%!   for n = [2 16 256 300]
%!     m = round (rand (n, 3) * 255) / 255;
%!     img = reshape ([1:n, randi(n, 1, 17 * 23 - n)], 23, 17);
%!     expected = reshape (round (m(img,:) * 255), [size(img) 3]);
%!     for type = {"windows", "os2"}
%!       dibwrite (f, m, img, type{1});
%!       oracles = {sprintf("bmptopnm '%s' > '%s' 2>/dev/null", f, ppm),
%!                  sprintf("/usr/bin/convert '%s' -depth 8 'ppm:%s'", f, ppm),
%!                  sprintf("/usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert(\"RGB\").save(sys.argv[2], \"PPM\")' '%s' '%s'", f, ppm)};
%!       for k = 1:numel (oracles)
%!         assert (system (oracles{k}), 0);
%!         fid = fopen (ppm, "rb");
%!         header = fscanf (fid, "P6 %d %d %d", 3);
%!         fread (fid, 1);
%!         rgb = fread (fid, Inf, "uint8");
%!         fclose (fid);
%!         assert (header', [17 23 255]);
%!         assert (permute (reshape (rgb, [3 17 23]), [3 2 1]), expected);
%!       endfor
%!       [A, amap] = imread (f);
%!       if (! isempty (amap))
%!         A = reshape (round (amap(double (A) + 1,:) * 255), [size(img) 3]);
%!       endif
%!       assert (double (A), expected);
%!     endfor
%!   endfor
%! unwind_protect_cleanup
%!   unlink (f);
%!   unlink (ppm);
%! end_unwind_protect

## A refused COLORMAP or IMG leaves an existing file as it was, and a
## refused COLORMAP is reported before IMG is looked at.
%!test
%! f = tempname ();
%! unwind_protect
%!   dibwrite (f, map, X);
%!   before = fileread (f);
%!   bad_maps = {[1 0 0; 2 0 0], [NaN 0 0], [-0.1 0 0], [1 0], [1 0 0 0], ...
%!               [1 0 0] * 1i, zeros(0, 3), {1, 0, 0}, "abc", true(1, 3)};
%!   for k = 1:numel (bad_maps)
%!     fail ("dibwrite (f, bad_maps{k}, {})", "dibwrite: error calculating colormap");
%!     assert (fileread (f), before);
%!   endfor
%!   bad_images = {0, 6, 1.5, NaN, [], ones(2, 2, 2), int8(1), true, "a", ...
%!                 uint8(5), {1}, 1i};
%!   for k = 1:numel (bad_images)
%!     fail ("dibwrite (f, map, bad_images{k})", "dibwrite: error calculating pixels");
%!     assert (fileread (f), before);
%!   endfor
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## An OS/2 bitmap holds at most 65535 columns.
%!test
%! f = tempname ();
%! unwind_protect
%!   fail ("dibwrite (f, [0 0 0], ones (1, 65536))", "dibwrite: error writing bitmap");
%!   assert (dibwrite (f, [0 0 0], ones (1, 65536), "windows"), 0);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

%!error <dibwrite: error writing bitmap> dibwrite ("/dev/full", [0 0 0], 1)

## Each failure has an identifier that gives its reason.
%!test
%! cases = {"/dev/full",         [0 0 0], 1,              "write-failed";
%!          tempname(),          [0 0 0], ones(1, 65536), "too-large";
%!          tempname(),          [2 0 0], 1,              "bad-colormap";
%!          tempname(),          [0 0 0], 2,              "bad-pixels";
%!          "no/such/dir/f.bmp", [0 0 0], 1,              "open-failed"};
%! for k = 1:rows (cases)
%!   try
%!     dibwrite (cases{k,1:3});
%!     error ("dibwrite wrote what it should refuse");
%!   catch err
%!     assert (err.identifier, ["rastkit:" cases{k,4}]);
%!   end_try_catch
%! endfor

## TYPE is looked at first, but only when there are exactly four arguments.
%!error <dibwrite: fourth argument must be "windows" or "os2"> dibwrite (1, 2, 3, "Windows")
%!error <dibwrite: fourth argument must be "windows" or "os2"> dibwrite (1, 2, 3, "os2 ")
%!error <dibwrite: fourth argument must be a string> dibwrite (1, 2, 3, 4)
%!error <Invalid call to dibwrite> dibwrite (1, 2, 3, "bad", 5)
%!error <Invalid call to dibwrite> dibwrite ("f", [0 0 0])
%!error <dibwrite: first argument must be a string> dibwrite (1, [0 0 0], 1)
%!error <dibwrite: unable to open "no/such/dir/f.bmp"> dibwrite ("no/such/dir/f.bmp", [0 0 0], 1)
%!error <dibwrite: unable to open ""> dibwrite ("", [0 0 0], 1)
*/

/*
%!demo
%! ## One image of 16 colours as an OS/2 and as a Windows bitmap: the depth
%! ## is the smallest that holds the colormap (4 bits here), and the header
%! ## says which kind of bitmap it is.
%! map = gray (16);
%! X = reshape (1:16, 4, 4);
%! f = tempname ();
%! unwind_protect
%!   for type = {"os2", "windows"}
%!     dibwrite (f, map, X, type{1});
%!     fid = fopen (f, "rb");
%!     head = fread (fid, 30, "uint8")';
%!     fclose (fid);
%!     ## The bits per pixel follow the width and height, which take 2
%!     ## bytes each in the OS/2 header and 4 in the Windows one.
%!     header_size = head(15);
%!     bits = head(25 + 4 * (header_size == 40));
%!     [X2, map2] = dibread (f);
%!     same = isequal (X2, X) && isequal (map2, map);
%!     printf (["%-7s %3d bytes: %2d-byte header, %d bits per pixel, ", ...
%!              "read back identical: %s\n"], type{1}, stat (f).size,
%!             header_size, bits, mat2str (same));
%!   endfor
%!   ## Above 256 colours the bitmap is 24-bit true colour.
%!   dibwrite (f, jet (300), reshape (1:300, 15, 20), "windows");
%!   [X3, map3] = dibread (f);
%!   printf (["300 colours: %d bytes, %d colours read back, ", ...
%!            "every pixel as written: %s\n"], stat (f).size, rows (map3),
%!           mat2str (isequal (map3(X3,:), round (255 * jet (300)) / 255)));
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect
*/
