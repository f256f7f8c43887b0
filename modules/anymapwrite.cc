// anymapwrite: write an image pair as a portable anymap (PBM, PGM or PPM).
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <octave/oct.h>

#include "octave_glue/module_boundary.h"
#include "rastkit/raster_module.h"

DEFUN_DLD (anymapwrite, args, ,
           "anymapwrite (FILE, COLORMAP, IMG)\n"
           "\n"
           "Write the image in PNM format to the file FILE.")
{
  // A fourth argument is accepted and never looked at.
  return call_at_boundary ("anymapwrite", [&] () {
    return write_raster_file ("anymapwrite", args, rastkit_write_anymap,
                              nullptr);
  });
}

/*
## The variant follows the colormap: black and white only is a PBM (P4),
## grey is a PGM (P5), anything else a PPM (P6).  The maxval is 255 for
## exact levels k/255, else the smallest M of which every colour is an exact
## level k/M (jet(64) is made of sixteenths; 1000/65535 is 200/13107), else
## 255, rounded.
%!test
%! f = tempname ();
%! unwind_protect
%!   grey16 = repmat ([0; 1000; 65535] / 65535, 1, 3);
%!   cases = {[1 1 1; 0 0 0],                   "P4", [];
%!            [0 0 0; 1 1 1; 0.5 0.5 0.5],      "P5", 2;
%!            [0 0 0; 1 0 0],                   "P6", 255;
%!            grey16,                           "P5", 13107;
%!            [grey16(:,1), grey16(end:-1:1,1:2)], "P6", 13107;
%!            repmat([0; 1; 65535] / 65535, 1, 3), "P5", 65535;
%!            jet(64),                          "P6", 16;
%!            repmat((0:7)' / 7, 1, 3),         "P5", 7;
%!            repmat([0; 51; 85; 255] / 255, 1, 3), "P5", 255;
%!            [1/17 0.2 1; 1/3 0 0],            "P6", 255;
%!            [1/1000 0 1; 0.5 0.25 0],         "P6", 1000;
%!            [1/300 1/300 1/300; 1 1 1],       "P5", 300;
%!            [1/7 0 0; 3/7+eps(3/7) 0 1],      "P6", 255;
%!            [1/256 0 0; 1/257 0 0],           "P6", 255};
%!   for k = 1:rows (cases)
%!     [map, magic, maxval] = cases{k,:};
%!     img = reshape (mod (0:11, rows (map)) + 1, 3, 4);
%!     assert (anymapwrite (f, map, img), 0);
%!     text = fileread (f);
%!     assert (text(1:2), magic);
%!     if (! isempty (maxval))
%!       assert (sscanf (text(3:end), "%d", 3)', [4 3 maxval]);
%!     endif
%!     [X, m] = anymapread (f);
%!     assert (m(X,:), round (map(img,:) * max ([maxval 1])) / max ([maxval 1]), 1e-15);
%!   endfor
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## Writes SAMPLES (a row of the image per row, the channels of a pixel side
## by side) as an anymap of type MAGIC, WIDTH pixels wide.
%!function write_samples (file, magic, maxval, width, samples)
%!  fid = fopen (file, "wb");
%!  fprintf (fid, "%s\n%d %d\n%d\n", magic, width, rows (samples), maxval);
%!  if (any (strcmp (magic, {"P2", "P3"})))
%!    fprintf (fid, [repmat("%d ", 1, columns (samples)) "\n"], samples');
%!  elseif (maxval > 255)
%!    fwrite (fid, samples', "uint16", 0, "ieee-be");
%!  else
%!    fwrite (fid, samples', "uint8");
%!  endif
%!  fclose (fid);
%!endfunction

## A file read and written back is the raw form of it, at the same maxval
## when its levels need that one (a grey file's always do), at the smallest
## that holds them otherwise, and at 255 for 8-bit levels.
%!test
%! f = tempname ();
%! out = tempname ();
%! expected = tempname ();
%! unwind_protect
%!   cases = {"P6", 1000,  2, [0 1 999 500 1000 250; 7 8 9 10 11 12], 1000;
%!            "P5", 4095,  4, [0 4095 1 2048; 4094 3 17 4000; 5 6 7 8], 4095;
%!            "P5", 300,   3, [0 1 299; 300 150 7],               300;
%!            "P6", 7,     2, [0 1 2 3 4 5; 6 7 7 0 1 1],         7;
%!            "P2", 12,    3, [0 1 12; 11 5 6],                   12;
%!            "P3", 520,   2, [1 0 520 519 3 7; 2 2 2 100 200 300], 520;
%!            "P6", 1000,  2, [0 500 1000 1000 500 0],            2;
%!            "P6", 7,     2, [0 7 0 7 7 7],                      255;
%!            "P5", 15,    3, [0 1 15; 14 2 3],                   255;
%!            "P5", 65535, 2, [0 1; 65535 9],                     65535};
%!   for k = 1:rows (cases)
%!     [magic, maxval, width, samples, written] = cases{k,:};
%!     write_samples (f, magic, maxval, width, samples);
%!     [X, map] = anymapread (f);
%!     assert (anymapwrite (out, map, X), 0);
%!     raw = strrep (strrep (magic, "P2", "P5"), "P3", "P6");
%!     write_samples (expected, raw, written, width, round (samples * written / maxval));
%!     assert (strcmp (fileread (out), fileread (expected)),
%!             "%s maxval %d comes back as %s", magic, maxval,
%!             regexprep (fileread (out)(1:min (end, 12)), '\s+', ' '));
%!   endfor
%! unwind_protect_cleanup
%!   unlink (f);
%!   unlink (out);
%!   unlink (expected);
%! end_unwind_protect

## A 16-bit file read and written back is unchanged.
%!test
%! f1 = tempname ();
%! f2 = tempname ();
%! unwind_protect
%!   fid = fopen (f1, "wb");
%!   fprintf (fid, "P6\n3 2\n65535\n");
%!   fwrite (fid, [1:18] * 3001, "uint16", 0, "ieee-be");
%!   fclose (fid);
%!   [X, map] = anymapread (f1);
%!   anymapwrite (f2, map, X);
%!   assert (fileread (f2), fileread (f1));
%! unwind_protect_cleanup
%!   unlink (f1);
%!   unlink (f2);
%! end_unwind_protect

## netpbm, Pillow, ImageMagick and Octave's imread see the same pixels of
## 8-bit files (imread and ImageMagick's 8-bit output do not read other
## maxvals exactly; the next test covers those).
%!testif ; ! isempty (file_in_path (getenv ("PATH"), "pnmtopnm")) && exist ("/usr/bin/convert", "file") && exist ("/usr/bin/python3", "file")
%! f = tempname ();
%! out = [tempname() ".ppm"];
%! unwind_protect
%!   rand ("seed", 5);
%!   colour = round (rand (40, 3) * 255) / 255;
%!   maps = {[1 1 1; 0 0 0], repmat(round ((0:9)' / 9 * 255) / 255, 1, 3), colour};
%!   for k = 1:numel (maps)
%!     m = maps{k};
%!     img = reshape (mod (0:17*11-1, rows (m)) + 1, 11, 17);
%!     anymapwrite (f, m, img);
%!     expected = reshape (round (m(img,:) * 255), [size(img) 3]);
%!     oracles = {sprintf("pnmtoplainpnm '%s' | pnmtopnm | ppmtoppm > '%s' 2>/dev/null", f, out),
%!                sprintf("/usr/bin/convert '%s' -depth 8 'ppm:%s'", f, out),
%!                sprintf("/usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert(\"RGB\").save(sys.argv[2], \"PPM\")' '%s' '%s'", f, out)};
%!     for j = 1:numel (oracles)
%!       assert (system (oracles{j}), 0);
%!       [X, rgb] = anymapread (out);
%!       assert (reshape (round (rgb(X,:) * 255), [size(img) 3]), expected);
%!     endfor
%!     A = double (imread (f));
%!     if (islogical (imread (f)))
%!       A = 255 * A;   # imread gives a PBM as logical, true for white
%!     endif
%!     A = repmat (A, [1 1 3 / size(A, 3)]);
%!     assert (round (A), expected);
%!   endfor
%! unwind_protect_cleanup
%!   unlink (f);
%!   unlink (out);
%! end_unwind_protect

## netpbm and ImageMagick read the samples of other maxvals, one byte or
## two, as they were written.
%!testif ; ! isempty (file_in_path (getenv ("PATH"), "pnmtoplainpnm")) && exist ("/usr/bin/convert", "file")
%! f = tempname ();
%! unwind_protect
%!   cases = {repmat((0:9)' / 9, 1, 3),                            9;
%!            [(0:999)' / 1000, ones(1000, 1), (999:-1:0)' / 1000], 1000;
%!            repmat((0:4095)' / 4095, 1, 3),                      4095};
%!   for k = 1:rows (cases)
%!     [map, maxval] = cases{k,:};
%!     img = reshape (mod ((0:17*11-1) * 37, rows (map)) + 1, 11, 17);
%!     anymapwrite (f, map, img);
%!     pixels = round (map(img'(:),:) * maxval);   # row by row
%!     if (all (map(:,1) == map(:,2)))
%!       samples = pixels(:,1);
%!     else
%!       samples = pixels';
%!     endif
%!     [~, netpbm] = system (sprintf ("pnmtoplainpnm '%s'", f));
%!     [~, numbers] = strtok (netpbm);
%!     assert (sscanf (numbers, "%d"), [17; 11; maxval; samples(:)]);
%!     [~, magick] = system (sprintf ("/usr/bin/convert '%s' -depth 16 -compress none ppm:-", f));
%!     [~, numbers] = strtok (magick);
%!     numbers = sscanf (numbers, "%d");
%!     assert (numbers(1:3), [17; 11; 65535]);
%!     assert (round (numbers(4:end) * maxval / 65535), reshape (pixels', [], 1));
%!   endfor
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## A refused COLORMAP or IMG leaves an existing file as it was; a full
## disk is an error.
%!test
%! f = tempname ();
%! unwind_protect
%!   anymapwrite (f, [0 0 0], 1);
%!   before = fileread (f);
%!   fail ("anymapwrite (f, [2 0 0], 1)", "anymapwrite: error calculating colormap");
%!   fail ("anymapwrite (f, [0 0 0], 2)", "anymapwrite: error calculating pixels");
%!   assert (fileread (f), before);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect
%!error <anymapwrite: error writing bitmap> anymapwrite ("/dev/full", [0 0 0], ones (100))

## A fourth argument is never looked at.
%!test
%! f = tempname ();
%! unwind_protect
%!   assert (anymapwrite (f, [0 0 0], 1, {"anything"}), 0);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

%!error <Invalid call to anymapwrite> anymapwrite ("f", [0 0 0])
%!error <Invalid call to anymapwrite> anymapwrite ("f", [0 0 0], 1, 2, 3)
%!error <anymapwrite: first argument must be a string> anymapwrite (1, [0 0 0], 1)
%!error <anymapwrite: unable to open "no/such/dir/f"> anymapwrite ("no/such/dir/f", [0 0 0], 1)
*/

/*
%!demo
%! ## The same 2 x 3 indices with three colormaps: anymapwrite writes the
%! ## kind of file that holds each colormap, at the maxval its levels need.
%! X = [1 2 1; 2 1 2];
%! maps = {"black and white", [0 0 0; 1 1 1];
%!         "greys 1/4, 3/4",  [1 1 1; 3 3 3] / 4;
%!         "colour",          [1 0 0; 0 0.5 1]};
%! f = tempname ();
%! unwind_protect
%!   for k = 1:rows (maps)
%!     anymapwrite (f, maps{k,2}, X);
%!     ## The header: the magic number, the size and, but for PBM, the maxval.
%!     fid = fopen (f, "rb");
%!     magic = fgetl (fid);
%!     header = [magic ", " fgetl(fid)];
%!     if (! strcmp (magic, "P4"))
%!       header = [header ", maxval " fgetl(fid)];
%!     endif
%!     fclose (fid);
%!     [X2, map2] = anymapread (f);
%!     printf ("%-15s -> %-20s %2d bytes, reads back as written: %s\n",
%!             maps{k,1}, header, stat (f).size,
%!             mat2str (isequal (map2(X2,:), maps{k,2}(X,:))));
%!   endfor
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect
*/
