## Copyright (C) 2026 The octave-rasterfns authors
## SPDX-License-Identifier: GPL-3.0-or-later

## -*- texinfo -*-
## @deftypefn  {} {} rasterfns_imformats ("register")
## @deftypefnx {} {} rasterfns_imformats ("unregister")
## @deftypefnx {} {@var{registered} =} rasterfns_imformats ()
## Bitmaps (BMP), anymaps (PBM, PGM, PPM, PNM, PAM) and float maps (PFM)
## for @code{imread}, @code{imwrite} and @code{imfinfo}: let them read and
## write Windows and OS/2 bitmaps, portable anymaps and float maps through
## this package, or give these formats back to Octave.
##
## @code{pkg load rasterfns} registers the formats and @code{pkg unload
## rasterfns} unregisters them; so does adding the package's folder to the
## path and removing it.  Registering changes the entries of these formats in
## @code{imformats}: @code{bmp} (extensions bmp and dib), @code{pbm},
## @code{pgm}, @code{ppm}, @code{pnm}, and two new ones, @code{pam} and
## @code{pfm}.  Unregistering puts back the entries that registering
## replaced and removes @code{pam} and @code{pfm}.  Called without an argument, the function tells
## whether the formats are registered.
##
## Once registered, @code{imread} returns what the file holds, in the class
## that holds it: a palette bitmap gives a uint8 index counted from 0 and
## its palette; a grey PGM gives uint8 or uint16 samples exactly as stored
## (values up to the file's maxval, not rescaled); a PBM gives a logical
## image (true is white); colour gives an M-by-N-by-3 uint8 or uint16 array.
## A float map gives its samples as stored, as single (M-by-N or
## M-by-N-by-3).  The third output, @var{alpha}, comes from 32-bit bitmaps
## with an alpha mask and from PAM files whose tuple type ends in
## @code{_ALPHA}.  A file of
## several PNM or PAM images is multipage: @code{imread (@var{file},
## @var{k})} or the option @qcode{"Index"} picks images, and @code{imfinfo}
## lists them all.  @code{imfinfo} reads the headers only.
##
## @code{imwrite} writes palette bitmaps of as few bits as the colormap
## needs, grey, black-and-white and 24-bit bitmaps, 32-bit bitmaps with
## @qcode{"Alpha"}, RLE4 and RLE8 with @qcode{"Compression"},
## @qcode{"rle"}; PBM, PGM and PPM, raw or with @qcode{"Encoding"},
## @qcode{"ASCII"}, at any @qcode{"MaxValue"}; PAM, with alpha, for the
## @file{.pam} extension; and PFM, for the @file{.pfm} extension, from a
## single or double image (its samples as single, little-endian, scale 1).
##
## Errors name the file and the reason, as in
## @qcode{"imread: x.bmp: file is truncated"}, with an identifier per
## reason (@qcode{"rastkit:truncated"}); the manual's @file{errors.md}
## lists them.
##
## @example
## @group
## [X, map] = imread ("picture.bmp");
## info = imfinfo ("scan.pgm");
## info.MaxValue
## @end group
## @end example
##
## The package's manual is in @file{doc} inside the folder of the installed
## package, the folder that @code{pkg ("list", "rasterfns")@{1@}.dir} gives
## (in the source tree, @file{doc}): @file{README.md} is its first page,
## @file{formats.md} describes the file formats, @file{errors.md} the error
## identifiers, and @file{@var{name}.md} each function and program.
##
## @seealso{imread, imwrite, imfinfo, imformats, dibread, dibwrite,
## anymapread, anymapwrite}
## @end deftypefn

## PKG_ADD: rasterfns_imformats ("register");
## PKG_DEL: rasterfns_imformats ("unregister");

function registered = rasterfns_imformats (action)

  ## The entries that registering replaced must survive "clear all" until
  ## they are put back.
  mlock ();
  persistent replaced = {};

  if (nargin == 0)
    registered = is_ours (imformats ("bmp"));
    return;
  elseif (! ischar (action))
    error ("rasterfns_imformats: ACTION must be \"register\" or \"unregister\"");
  endif

  switch (action)
    case "register"
      if (! is_ours (imformats ("bmp")))
        replaced = register_formats ();
      endif
    case "unregister"
      unregister_formats (replaced);
      replaced = {};
    otherwise
      error ("rasterfns_imformats: ACTION must be \"register\" or \"unregister\", not \"%s\"",
             action);
  endswitch

endfunction

## Each format: its name in imformats, its extensions, the magic numbers
## that its isa accepts, and whether it holds alpha and several images.
function formats = our_formats ()
  formats = struct (
    "ext", {"bmp", "pbm", "pgm", "ppm", "pnm", "pam", "pfm"},
    "extensions", {{"bmp", "dib"}, {"pbm"}, {"pgm"}, {"ppm"}, {"pnm"}, ...
                   {"pam"}, {"pfm"}},
    "magic", {{"BM"}, {"P1", "P4"}, {"P2", "P5"}, {"P3", "P6"}, ...
              {"P1", "P2", "P3", "P4", "P5", "P6", "P7"}, {"P7"}, ...
              {"PF", "Pf"}},
    "alpha", {true, false, false, false, true, true, false},
    "multipage", {false, true, true, true, true, true, false},
    "description", {"Windows and OS/2 bitmap (rasterfns)", ...
                    "Portable bitmap (rasterfns)", ...
                    "Portable graymap (rasterfns)", ...
                    "Portable pixmap (rasterfns)", ...
                    "Portable anymap (rasterfns)", ...
                    "Portable arbitrary map (rasterfns)", ...
                    "Portable float map (rasterfns)"});
endfunction

function tf = is_ours (fmt)
  tf = (numfields (fmt) > 0 && isa (fmt(1).read, "function_handle")
        && strcmp (func2str (fmt(1).read), "__rasterfns_imread__"));
endfunction

## Returns the entries replaced, {ext, entry or []}, in the order made.
function replaced = register_formats ()
  replaced = {};
  ours = our_formats ();
  for k = 1:numel (ours)
    old = imformats (ours(k).ext);
    if (numfields (old) > 0)
      entry = old(1);
    else
      ## A format Octave does not list: its entry takes the fields of
      ## another one, as imformats keeps them in one struct array.
      entry = imformats ("ppm")(1);
    endif
    if (isfield (entry, "coder"))
      entry.coder = upper (ours(k).ext);
    endif
    entry.ext = ours(k).extensions;
    entry.isa = @(file) has_magic (file, ours(k).magic);
    entry.info = @__rasterfns_imfinfo__;
    entry.read = @__rasterfns_imread__;
    entry.write = @__rasterfns_imwrite__;
    entry.alpha = ours(k).alpha;
    entry.description = ours(k).description;
    if (isfield (entry, "multipage"))
      entry.multipage = ours(k).multipage;
    endif
    if (numfields (old) > 0)
      imformats ("update", ours(k).ext, entry);
      replaced(end+1, :) = {ours(k).ext, old(1)};
    else
      imformats ("add", entry);
      replaced(end+1, :) = {ours(k).ext, []};
    endif
  endfor
endfunction

function unregister_formats (replaced)
  for k = 1:rows (replaced)
    [ext, old] = replaced{k, :};
    if (! is_ours (imformats (ext)))
      continue;   # someone else's entry now: leave it
    endif
    if (isempty (old))
      imformats ("remove", ext);
    else
      imformats ("update", ext, old);
    endif
  endfor
endfunction

function tf = has_magic (file, magic)
  tf = false;
  [fid, msg] = fopen (file, "rb");
  if (fid < 0)
    return;
  endif
  bytes = fread (fid, [1 2], "uint8=>char");
  fclose (fid);
  tf = any (strcmp (bytes, magic));
endfunction

%!test
%! was = rasterfns_imformats ();
%! unwind_protect
%!   rasterfns_imformats ("unregister");
%!   assert (rasterfns_imformats (), false);
%!   assert (numfields (imformats ("pam")), 0);
%!   builtin_bmp = imformats ("bmp");
%!   rasterfns_imformats ("register");
%!   rasterfns_imformats ("register");
%!   assert (rasterfns_imformats (), true);
%!   fmt = imformats ("dib");
%!   assert (func2str (fmt.read), "__rasterfns_imread__");
%!   assert (fmt.ext, {"bmp", "dib"});
%!   assert (imformats ("pam").multipage, true);
%!   assert (imformats ("pfm").ext, {"pfm"});
%!   rasterfns_imformats ("unregister");
%!   assert (imformats ("bmp"), builtin_bmp);
%!   assert (numfields (imformats ("dib")), 0);
%!   assert (numfields (imformats ("pam")), 0);
%!   assert (numfields (imformats ("pfm")), 0);
%! unwind_protect_cleanup
%!   if (was)
%!     rasterfns_imformats ("register");
%!   endif
%! end_unwind_protect

%!test
%! f = [tempname() ".pgm"];
%! unwind_protect
%!   fid = fopen (f, "wb");
%!   fprintf (fid, "P5 2 1 255\n");
%!   fwrite (fid, [7 9], "uint8");
%!   fclose (fid);
%!   fmt = imformats ("pgm");
%!   assert (fmt.isa (f), true);
%!   assert (imformats ("bmp").isa (f), false);
%!   assert (fmt.isa ([f ".missing"]), false);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

%!error <ACTION must be "register" or "unregister", not "reset"> rasterfns_imformats ("reset")

%!demo
%! ## The formats that imread, imwrite and imfinfo take through the package
%! ## while it is registered, and what Octave has without it.
%! was = rasterfns_imformats ();
%! f = [tempname() ".pam"];
%! unwind_protect
%!   rasterfns_imformats ("register");
%!   for ext = {"bmp", "pbm", "pgm", "ppm", "pnm", "pam", "pfm"}
%!     fmt = imformats (ext{1});
%!     printf ("%-4s %-36s extensions: %s\n", ext{1}, fmt.description,
%!             strjoin (fmt.ext, ", "));
%!   endfor
%!   ## A PAM with alpha, written by imwrite and read back by imread.
%!   rgb = uint8 (cat (3, [255 0], [0 255], [0 0]));
%!   imwrite (rgb, f, "Alpha", uint8 ([255 100]));
%!   [img, ~, alpha] = imread (f);
%!   printf ("the PAM's pixels read back: %s; its alpha: %s\n",
%!           mat2str (isequal (img, rgb)), mat2str (alpha));
%!   rasterfns_imformats ("unregister");
%!   printf ("unregistered: bmp is read by %s, and Octave knows no pam: %s\n",
%!           func2str (imformats ("bmp").read),
%!           mat2str (numfields (imformats ("pam")) == 0));
%! unwind_protect_cleanup
%!   if (exist (f, "file"))
%!     unlink (f);
%!   endif
%!   if (was)
%!     rasterfns_imformats ("register");
%!   endif
%! end_unwind_protect
