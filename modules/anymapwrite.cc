// anymapwrite: write an image pair as a portable anymap (PBM, PGM or PPM).
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <octave/oct.h>

#include "module_boundary.h"
#include "raster_module.h"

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
## grey is a PGM (P5), anything else a PPM (P6); 16-bit samples only for a
## colormap of exact 16-bit levels that are not 8-bit ones.
%!test
%! f = tempname ();
%! unwind_protect
%!   grey16 = repmat ([0; 1000; 65535] / 65535, 1, 3);
%!   cases = {[1 1 1; 0 0 0],                   "P4", [];
%!            [0 0 0; 1 1 1; 0.5 0.5 0.5],      "P5", 255;
%!            [0 0 0; 1 0 0],                   "P6", 255;
%!            grey16,                           "P5", 65535;
%!            [grey16(:,1), grey16(end:-1:1,1:2)], "P6", 65535;
%!            jet(64),                          "P6", 255};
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

## netpbm, Pillow, ImageMagick and Octave's imread see the same pixels.
%!testif ; ! isempty (file_in_path (getenv ("PATH"), "pnmtopnm")) && exist ("/usr/bin/convert", "file") && exist ("/usr/bin/python3", "file")
%! f = tempname ();
%! out = [tempname() ".ppm"];
%! unwind_protect
%!   rand ("seed", 5);
%!   colour = round (rand (40, 3) * 255) / 255;
%!   maps = {[1 1 1; 0 0 0], repmat((0:9)' / 9, 1, 3), colour};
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
