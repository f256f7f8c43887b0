// dibread: read an OS/2 or Windows bitmap into an image pair.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <octave/oct.h>

#include "octave_glue/module_boundary.h"
#include "rastkit/raster_module.h"

DEFUN_DLD (dibread, args, nargout,
           "dibread (FILE)\n"
           "\n"
           "Decode the OS/2 or Windows bitmap in FILE.")
{
  return call_at_boundary ("dibread", [&] () {
    return read_raster_file ("dibread", args, nargout, rastkit_read_dib,
                             "error reading bitmap");
  });
}

/*
## A third output is the alpha of a 32-bit bitmap with an alpha mask, as
## imread gives it (uint8), and of a 64-bit one (uint16, below); [] for
## every other bitmap.
%!test
%! f = tempname ();
%! unwind_protect
%!   le = @(v, n) mod (floor (v ./ 256 .^ (0:n-1)), 256);
%!   ## 2 x 1, BITFIELDS, V5 header, alpha in the top byte
%!   header = [double("BM"), le(14 + 124 + 8, 4), 0 0 0 0, le(14 + 124, 4), ...
%!             le(124, 4), le(2, 4), le(1, 4), 1 0 32 0, le(3, 4), zeros(1, 20), ...
%!             le(hex2dec ("FF0000"), 4), le(hex2dec ("FF00"), 4), le(255, 4), ...
%!             le(hex2dec ("FF000000"), 4), zeros(1, 124 - 56)];
%!   fid = fopen (f, "wb");
%!   fwrite (fid, [header, 3 2 1 77, 6 5 4 0], "uint8");
%!   fclose (fid);
%!   [X, map, alpha] = dibread (f);
%!   assert (map(X,:) * 255, [1 2 3; 4 5 6], 1e-12);
%!   assert (alpha, uint8 ([77 0]));
%!   dibwrite (f, [0 0 0; 1 1 1], [1 2]);
%!   [X, map, alpha] = dibread (f);
%!   assert (alpha, []);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## Writes BYTES to a new temporary file; returns its name.
%!function name = bytes_file (bytes)
%!  name = tempname ();
%!  fid = fopen (name, "wb");
%!  fwrite (fid, bytes, "uint8");
%!  fclose (fid);
%!endfunction

## A 24-bit bitmap of WIDTH x HEIGHT from RGB (height x width x 3, top row
## first), written by hand.
%!function bytes = bitmap_24 (rgb)
%!  [h, w, ~] = size (rgb);
%!  stride = ceil (3 * w / 4) * 4;
%!  le = @(v, n) mod (floor (v ./ 256 .^ (0:n-1)), 256);
%!  bytes = [double("BM"), le(54 + stride * h, 4), 0 0 0 0, le(54, 4), ...
%!           le(40, 4), le(w, 4), le(h, 4), 1 0 24 0, zeros(1, 24)];
%!  for y = h:-1:1
%!    row = reshape (rgb(y,:,[3 2 1]), w, 3)';
%!    bytes = [bytes, row(:)', zeros(1, stride - 3 * w)];
%!  endfor
%!  bytes = double (bytes);
%!endfunction

## A 1-bit OS/2 2.x bitmap (64-byte header) of W x H in modified Huffman
## (compression 3), whose code is BITS ("0" and "1", padded here to whole
## bytes), and a palette of white and black.
%!function bytes = huffman_bitmap (bits, w, h)
%!  le = @(v, n) mod (floor (v ./ 256 .^ (0:n-1)), 256);
%!  bits(end+1:8*ceil(numel (bits)/8)) = "0";
%!  data = bin2dec (reshape (bits, 8, [])')';
%!  offset = 14 + 64 + 8;
%!  bytes = [double("BM"), le(offset + numel (data), 4), 0 0 0 0, le(offset, 4), ...
%!           le(64, 4), le(w, 4), le(h, 4), 1 0 1 0, le(3, 4), zeros(1, 44), ...
%!           255 255 255 0, 0 0 0 0, data];
%!endfunction

## Huffman codes: white runs are the palette's index 0, black ones index
## 1, each row white first; an EOL (eleven 0 and a 1) may come before a
## row.  The rows run from the bottom up.
%!test
%! eol = "000000000001";
%! ## bottom row: white 4; top row: white 0, black 3, white 1
%! f = bytes_file (huffman_bitmap ([eol "1011" eol "00110101" "10" "000111"], 4, 2));
%! unwind_protect
%!   [X, map, alpha] = dibread (f);
%!   assert (X, [2 2 2 1; 1 1 1 1]);
%!   assert (map, [1 1 1; 0 0 0]);
%!   assert (alpha, []);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## A 64-bit bitmap: blue, green, red and alpha, signed, 8192 for full
## intensity, in linear light.  The colours come in sRGB, the colormap
## exact at 16 bits, and the alpha as uint16, values outside 0..1 clamped.
%!test
%! le = @(v, n) mod (floor (v ./ 256 .^ (0:n-1)), 256);
%! bgra = [0 8192 4096 8192; -100 9000 20 4096; 25 26 1 -3];   # top pixel first
%! stored = typecast (int16 (reshape (bgra(end:-1:1,:)', 1, [])), "uint8");
%! f = bytes_file ([double("BM"), le(54 + numel (stored), 4), 0 0 0 0, le(54, 4), ...
%!                  le(40, 4), le(1, 4), le(3, 4), 1 0 64 0, zeros(1, 24), ...
%!                  double(stored)]);
%! unwind_protect
%!   linear = min (max (bgra / 8192, 0), 1);
%!   srgb = 12.92 * linear;
%!   curve = linear > 0.0031308;
%!   srgb(curve) = 1.055 * linear(curve) .^ (1 / 2.4) - 0.055;
%!   [X, map, alpha] = dibread (f);
%!   assert (map(X,:) * 65535, round (65535 * srgb(:,[3 2 1])), 1e-9);
%!   assert (alpha, uint16 (round (65535 * linear(:,4))));
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## A true-colour bitmap comes back as the distinct colours present, in
## ascending order, and the indices into them: nothing is lost.
%!test
%! rgb = cat (3, [255 0 7; 255 0 7], [0 255 8; 0 255 8], [0 0 9; 0 1 9]);
%! f = bytes_file (bitmap_24 (rgb));
%! unwind_protect
%!   [X, map] = dibread (f);
%!   assert (map * 255, [0 255 0; 0 255 1; 7 8 9; 255 0 0], 1e-12);
%!   assert (X, [4 1 3; 4 2 3]);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## A palette bitmap of pure colours keeps its real indices (Octave's imread
## turns such images into logical ones); indices 0 to 255 give a colormap of
## 256 rows and values 1 to 256.
%!test
%! f = [tempname() ".bmp"];
%! unwind_protect
%!   dibwrite (f, [1 1 1; 0 0 0], [2 1 1; 1 2 2], "windows");
%!   [X, map] = dibread (f);
%!   assert (X, [2 1 1; 1 2 2]);
%!   assert (map, [1 1 1; 0 0 0]);
%!   grey = repmat ((0:255)' / 255, 1, 3);
%!   dibwrite (f, grey, reshape (1:256, 16, 16), "windows");
%!   [X, map] = dibread (f);
%!   assert (size (map), [256 3]);
%!   assert (X, reshape (1:256, 16, 16));
%!   assert (dibread (f), X);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## Files that are not whole bitmaps are refused with the same message, and
## an identifier that gives the reason.
%!test
%! good = bitmap_24 (reshape (1:12, 2, 2, 3));
%! with = @(bytes, at, values) [bytes(1:at-1), values, bytes(at+numel(values):end)];
%! cases = {[],                                          "not-this-format";
%!          double("BM"),                                "not-this-format";
%!          double("PNG"),                               "not-this-format";
%!          [double("GIF89a"), good(7:end)],             "not-this-format";
%!          good(1:30),                                  "truncated";
%!          good(1:end-1),                               "truncated";
%!          with(good, 27, [0 0]),                       "bad-header";    # planes
%!          with(good, 29, [7 0]),                       "bad-header";    # bits per pixel
%!          with(good, 31, [5 0 0 0]),                   "bad-header";    # PNG at 24 bits
%!          with(with(good, 29, [0 0]), 31, [5 0 0 0]),  "bad-data";      # not a PNG inside
%!          with(good, 19, [0 0 0 2]),                   "too-large";     # 2^25 columns
%!          huffman_bitmap("0000000011111111", 4, 1),    "bad-code";      # no such code
%!          huffman_bitmap("1011", 3, 1),                "row-too-long";  # white 4 in 3 columns
%!          huffman_bitmap("0111000000000001", 4, 1),    "row-too-short"; # white 2, then an EOL
%!          huffman_bitmap("1011", 4, 2),                "truncated"};    # one row of two
%! for k = 1:rows (cases)
%!   f = bytes_file (cases{k,1});
%!   unwind_protect
%!     try
%!       dibread (f);
%!       error ("dibread read a damaged file");
%!     catch err
%!       assert ({err.message, err.identifier},
%!               {"dibread: error reading bitmap", ["rastkit:" cases{k,2}]});
%!     end_try_catch
%!   unwind_protect_cleanup
%!     unlink (f);
%!   end_unwind_protect
%! endfor

%!error <Invalid call to dibread> dibread ()
%!error <Invalid call to dibread> dibread ("a", "b")
%!error <dibread: first argument must be a string> dibread (1)
%!error <dibread: unable to open "no/such/file.bmp"> dibread ("no/such/file.bmp")
%!error id=rastkit:open-failed dibread ("no/such/file.bmp")
%!error <dibread: error reading bitmap> dibread ("/")
%!error id=rastkit:read-failed dibread ("/")
*/

/*
%!demo
%! ## A 2 x 2 24-bit Windows bitmap made byte by byte: a 14-byte file
%! ## header, a 40-byte BITMAPINFOHEADER, then the rows from the bottom up,
%! ## each pixel as blue, green, red, each row padded to 4 bytes.
%! bottom = [0 0 255, 0 255 0, 0 0];     # red, green, padding
%! top = [255 0 0, 255 255 255, 0 0];    # blue, white, padding
%! ## The file header: "BM", the file's size, 4 bytes reserved, and where
%! ## the pixels start; the info header: its size, width, height, 1 plane,
%! ## 24 bits, then zeros (no compression, no colour counts).
%! sizes = typecast (uint32 ([70 0 54 40 2 2]), "uint8");
%! planes_bits = typecast (uint16 ([1 24]), "uint8");
%! header = [double("BM"), sizes, planes_bits, zeros(1, 24)];
%! f = tempname ();
%! unwind_protect
%!   fid = fopen (f, "wb");
%!   fwrite (fid, [header bottom top], "uint8");
%!   fclose (fid);
%!   ## True colour comes back as an indexed image of the colours used, and
%!   ## no alpha: a 24-bit bitmap has none.
%!   [X, map, alpha] = dibread (f)
%!   rgb = round (255 * reshape (map(X,:), [size(X) 3]));
%!   ## Each row's pixels, red, green and blue.
%!   printf ("top row:    %s\n", mat2str (squeeze (rgb(1,:,:))));
%!   printf ("bottom row: %s\n", mat2str (squeeze (rgb(2,:,:))));
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect
*/
