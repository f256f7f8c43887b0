// postwrite: write an image pair as Encapsulated PostScript.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <octave/oct.h>

#include "octave_glue/module_boundary.h"
#include "rastkit/raster_module.h"

DEFUN_DLD (postwrite, args, ,
           "postwrite (FILE, COLORMAP, IMG)\n"
           "\n"
           "Write the image in PS format to the file FILE.")
{
  // A fourth argument is accepted and never looked at.
  return call_at_boundary ("postwrite", [&] () {
    return write_raster_file ("postwrite", args, rastkit_write_postscript,
                              nullptr);
  });
}

/*
## Renders an EPS file with Ghostscript at 72 dpi, one pixel per point, to
## PPM (its PGM output is off by one on some greys); returns the colours as
## rows x columns x 3 in 0..255.
%!function rgb = rendered (eps)
%!  ppm = [tempname() ".ppm"];
%!  unwind_protect
%!    assert (system (sprintf (["gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r72 ", ...
%!                              "-sDEVICE=ppmraw -sOutputFile='%s' '%s'"], ppm, eps)), 0);
%!    [X, map] = anymapread (ppm);
%!    rgb = reshape (round (map(X,:) * 255), [size(X) 3]);
%!  unwind_protect_cleanup
%!    unlink (ppm);
%!  end_unwind_protect
%!endfunction

## Ghostscript shows every pixel in its colour: indexed colour spaces of 1,
## 2, 4 and 8 bits, and grey and RGB beyond 256 colours; images of odd
## sizes, with runs and noise.
%!testif ; ! isempty (file_in_path (getenv ("PATH"), "gs"))
%! f = [tempname() ".eps"];
%! unwind_protect
%!   rand ("seed", 11);
%!   for n = [2 3 16 200 256 300 1000]
%!     if (n == 1000)
%!       m = repmat ((0:n-1)' / (n-1), 1, 3);   # grey
%!     else
%!       m = rand (n, 3);
%!     endif
%!     img = randi (n, 37, 53);
%!     img(5:20,:) = 1;
%!     img(:,30:35) = n;
%!     assert (postwrite (f, m, img), 0);
%!     text = fileread (f);
%!     assert (strncmp (text, "%!PS-Adobe-3.0 EPSF-3.0\n", 24));
%!     assert (! isempty (strfind (text, "%%BoundingBox: 0 0 53 37\n")));
%!     assert (! isempty (strfind (text, "showpage")));
%!     assert (rendered (f), reshape (round (m(img,:) * 255), [37 53 3]));
%!   endfor
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## A noisy 8-bit image takes at most 1.3 bytes per pixel.
%!test
%! f = tempname ();
%! unwind_protect
%!   rand ("seed", 2);
%!   postwrite (f, rand (256, 3), randi (256, 300, 400));
%!   assert (stat (f).size <= 1.3 * 300 * 400);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## A refused COLORMAP or IMG leaves an existing file as it was; a full
## disk is an error; a fourth argument is never looked at.
%!test
%! f = tempname ();
%! unwind_protect
%!   postwrite (f, [0 0 0], 1, "ignored");
%!   before = fileread (f);
%!   fail ("postwrite (f, [0 0 0 0], 1)", "postwrite: error calculating colormap");
%!   fail ("postwrite (f, [0 0 0], [1 2])", "postwrite: error calculating pixels");
%!   assert (fileread (f), before);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect
%!error <postwrite: error writing bitmap> postwrite ("/dev/full", [0 0 0], 1)

%!error <Invalid call to postwrite> postwrite ("f", [0 0 0])
%!error <postwrite: first argument must be a string> postwrite (1, [0 0 0], 1)
%!error <postwrite: unable to open "no/such/dir/f.eps"> postwrite ("no/such/dir/f.eps", [0 0 0], 1)
*/

/*
%!demo
%! ## An 8 x 16 image of four colours as Encapsulated PostScript, one point
%! ## per pixel: the file's comments say what it holds.
%! map = [0 0 0; 1 0 0; 1 1 0; 1 1 1];
%! X = repmat (kron ([1 2 3 4], ones (1, 4)), 8, 1);
%! f = tempname ();
%! unwind_protect
%!   postwrite (f, map, X);
%!   text = fileread (f);
%!   printf ("%d bytes; its comments:\n", numel (text));
%!   comments = regexp (text, '^%[%!][^\n]*', "match", "lineanchors");
%!   printf ("  %s\n", comments{:});
%!   ## Ghostscript, when it is there, renders it pixel for pixel.
%!   if (! isempty (file_in_path (getenv ("PATH"), "gs")))
%!     ppm = [f ".ppm"];
%!     system (sprintf (["gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r72 ", ...
%!                       "-sDEVICE=ppmraw -sOutputFile='%s' '%s'"], ppm, f));
%!     [X2, map2] = anymapread (ppm);
%!     unlink (ppm);
%!     printf ("rendered by Ghostscript: %d x %d, the colours written: %s\n",
%!             rows (X2), columns (X2),
%!             mat2str (isequal (map2(X2,:), map(X,:))));
%!   endif
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect
*/
