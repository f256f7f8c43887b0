// anymapread: read a portable anymap into an image pair.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <octave/oct.h>

#include "octave_glue/module_boundary.h"
#include "rastkit/raster_module.h"

DEFUN_DLD (anymapread, args, nargout,
           "anymapread (FILE)\n"
           "\n"
           "Decode PNM format file FILE.")
{
  return call_at_boundary ("anymapread", [&] () {
    return read_raster_file ("anymapread", args, nargout, rastkit_read_anymap,
                             "error reading PNM");
  });
}

/*
## Writes TEXT (bytes) to a new temporary file; returns its name.
%!function name = text_file (text)
%!  name = tempname ();
%!  fid = fopen (name, "wb");
%!  fwrite (fid, text, "uint8");
%!  fclose (fid);
%!endfunction

## A third output is the alpha of PAM's _ALPHA tuple types, as imread gives
## it: samples as stored, uint8, uint16 above maxval 255, logical for
## BLACKANDWHITE_ALPHA; [] for every other file.  Asking for two outputs
## reads no alpha.
%!test
%! pam = @(w, h, d, m, t) sprintf ("P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n", w, h, d, m, t);
%! cases = {
%!   [pam(2, 1, 2, 255, "GRAYSCALE_ALPHA") char([10 200 20 0])],     uint8([200 0]);
%!   [pam(1, 2, 4, 1000, "RGB_ALPHA") char([0 1 0 2 0 3 3 232 0 4 0 5 0 6 0 7])], uint16([1000; 7]);
%!   [pam(2, 1, 2, 1, "BLACKANDWHITE_ALPHA") char([1 0 0 1])],        [false true];
%!   [pam(1, 1, 3, 255, "RGB") char([1 2 3])],                         [];
%!   "P5 1 1 255\n\7",                                                 []};
%! for k = 1:rows (cases)
%!   f = text_file (cases{k,1});
%!   unwind_protect
%!     [X, map, alpha] = anymapread (f);
%!     assert (alpha, cases{k,2});
%!     [X2, map2] = anymapread (f);
%!     assert ({X2, map2}, {X, map});
%!   unwind_protect_cleanup
%!     unlink (f);
%!   end_unwind_protect
%! endfor

## Each kind, plain and raw, with comments wherever white space may stand
## (also glued to the magic number and to maxval, and holding a NUL in a
## PAM header, as in the others), CR and TAB as white
## space, padding bits of PBM rows, and a second image that is not read.
%!test
%! bw = [1 1 1; 0 0 0];
%! cases = {
%!   "P1\n# c\n3 2\n1 0 1\n010\n",                     [2 1 2; 1 2 1], bw;
%!   ["P4#c\n3 2\n" char([160+31 64]) "P4\n1 1\n"],    [2 1 2; 1 2 1], bw;
%!   "P2\r\n2\t1 4#glued\n0 4\n",                      [1 5],          repmat((0:4)'/4, 1, 3);
%!   ["P5 2 1 255#c\n" char([7 200])],                 [8 201],        repmat((0:255)'/255, 1, 3);
%!   "P3 2 1 10 10 0 0 0 0 10\n",                      [2 1],          [0 0 1; 1 0 0];
%!   ["P6\n2 1\n255\n" char([1 2 3 1 2 3])],           [1 1],          [1 2 3] / 255;
%!   ["P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" char([9 9 9 0 1 1 1 255])], ...
%!                                                     [2 1],          [1 1 1; 9 9 9] / 255;
%!   ["P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\n# c\0d\nTUPLTYPE BLACKANDWHITE\nENDHDR\n" char([1 0])], ...
%!                                                     [2 1],          [0 0 0; 1 1 1];
%!   ["P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 3\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" char([2 0])], ...
%!                                                     3,              repmat((0:3)'/3, 1, 3)};
%! for k = 1:rows (cases)
%!   [text, expected_img, expected_map] = cases{k,:};
%!   f = text_file (text);
%!   unwind_protect
%!     [X, map] = anymapread (f);
%!     assert (X, expected_img);
%!     assert (map, expected_map, 1e-15);
%!   unwind_protect_cleanup
%!     unlink (f);
%!   end_unwind_protect
%! endfor

## Writes HEADER and then the samples of A (rows x columns x samples per
## pixel) in the file's order, each of PRECISION, to file F.
%!function write_samples (f, header, A, precision)
%!  fid = fopen (f, "wb");
%!  fprintf (fid, header);
%!  fwrite (fid, permute (A, [3 2 1])(:), precision, 0, "ieee-be");
%!  fclose (fid);
%!endfunction

## Images of sizes around the tiles of 64 x 64 pixels in which indices and
## alpha become matrices, with indices of one, two and four bytes: every
## element in its place.
%!test
%! f = tempname ();
%! unwind_protect
%!   rand ("seed", 3);
%!   for dims = {[67 130], [1 200], [200 1], [64 64], [129 65], [144 80]}
%!     [h, w] = deal (dims{1}(1), dims{1}(2));
%!     A = round (rand (h, w, 2) * 255);
%!     write_samples (f, sprintf ("P7\nWIDTH %d\nHEIGHT %d\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n", w, h), A, "uint8");
%!     [X, ~, alpha] = anymapread (f);
%!     assert (X, A(:,:,1) + 1);
%!     assert (alpha, uint8 (A(:,:,2)));
%!     W = round (rand (h, w) * 1000);
%!     write_samples (f, sprintf ("P5 %d %d 1000\n", w, h), W, "uint16");
%!     assert (anymapread (f), W + 1);
%!   endfor
%!   C = round (rand (301, 257, 3) * 65535);
%!   write_samples (f, "P6 257 301 65535\n", C, "uint16");
%!   [X, map] = anymapread (f);
%!   assert (rows (map) > 65536);
%!   assert (map(X(:),:), reshape (C, [], 3) / 65535);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## Two-byte samples above maxval 255, most significant byte first.
%!test
%! f = text_file (["P5 2 1 65535\n" char([1 2 255 255])]);
%! unwind_protect
%!   [X, map] = anymapread (f);
%!   assert (X, [259 65536]);
%!   assert (rows (map), 65536);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## Damaged and hostile files are refused with the reader's message, and an
## identifier that gives the reason.
%!test
%! cases = {"",                                    "not-this-format";
%!          "P",                                   "not-this-format";
%!          "P8 1 1 255\n",                        "not-this-format";
%!          "P5 1 1 0\n\1",                        "bad-header";
%!          "P5 1 1 65536\n\1\1",                  "bad-header";
%!          "P5 0 1 255\n",                        "bad-header";
%!          "P5 1 0 255\n",                        "bad-header";
%!          "P5 -1 1 255\n\1",                     "bad-header";
%!          "P5 1 1 x\n\1",                        "bad-header";
%!          "P1 2 1 0 2\n",                        "bad-header";
%!          "P52 1 1 255\n\1",                     "bad-header";
%!          "P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nENDHDR\n\1", "bad-header";
%!          "P7\nWIDTH 1\0\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n\1", "bad-header";
%!          "P2 1 1 5 6\n",                        "bad-value";
%!          "P5 2 2 255\n\1\2\3",                  "truncated";
%!          "P3 1 1 255 1 2\n",                    "truncated";
%!          "P6 99999 99999 255\n\0",              "too-large";
%!          "P5 99999999999999999999 1 255\n",     "too-large";
%!          "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n\1\2\3", "unsupported"};
%! for k = 1:rows (cases)
%!   f = text_file (double (cases{k,1}));
%!   unwind_protect
%!     try
%!       anymapread (f);
%!       error ("anymapread read a damaged file");
%!     catch err
%!       assert ({err.message, err.identifier},
%!               {"anymapread: error reading PNM", ["rastkit:" cases{k,2}]});
%!     end_try_catch
%!   unwind_protect_cleanup
%!     unlink (f);
%!   end_unwind_protect
%! endfor

%!error <Invalid call to anymapread> anymapread ()
%!error <Invalid call to anymapread> anymapread ("a", "b")
%!error <anymapread: first argument must be a string> anymapread (1)
%!error <anymapread: unable to open "no/such/file.pnm"> anymapread ("no/such/file.pnm")
%!error id=rastkit:open-failed anymapread ("no/such/file.pnm")
*/

/*
%!demo
%! ## A plain PGM written by hand, with a comment, maxval 15: the indices
%! ## are the samples + 1, and the colormap holds the 16 grey levels k/15.
%! f = tempname ();
%! unwind_protect
%!   fid = fopen (f, "w");
%!   fputs (fid, "P2\n# a ramp\n4 2\n15\n0 5 10 15\n15 10 5 0\n");
%!   fclose (fid);
%!   [X, map] = anymapread (f);
%!   samples = X - 1
%!   printf ("%d grey levels; sample 5 is grey %.4f\n", rows (map), map(6,1));
%!   ## A PAM with alpha: grey and opacity for each of two pixels.  The
%!   ## third output is the alpha as stored.
%!   fid = fopen (f, "w");
%!   fputs (fid, ["P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\n", ...
%!                "TUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n"]);
%!   fwrite (fid, [0 255 200 128], "uint8");
%!   fclose (fid);
%!   [X, map, alpha] = anymapread (f);
%!   X, alpha
%!   printf ("%d grey levels, of maxval 255\n", rows (map));
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect
*/
