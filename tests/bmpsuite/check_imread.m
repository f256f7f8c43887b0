## imread, with the package's formats registered, on every file of the BMP
## suite that dibread reads, against three oracles:
##
## - the reference pictures (raw 16-bit RGBA, as for check_bmpsuite.m): a
##   good (g/) file must match one, colours and alpha; the questionable
##   (q/) ones must reach the score below (in the files that
##   documented_reading lists, as that says);
## - dibread: the same colours, whatever the class, and the same alpha;
## - Octave's own imread (the formats unregistered) and Pillow (raw RGBA
##   dumps made by the caller): the same class, values, colormap and alpha,
##   except on the files listed below, where that oracle is known to read
##   the file otherwise (in some version) and the reference pictures side
##   with us.  An oracle that refuses a file is not compared.
##
## Arguments: SUITE_DIR RGBA_DIR PILLOW_DIR COUNTS_FILE (PILLOW_DIR "-"
## when Pillow is not there).

1;

## Files where Octave's imread (GraphicsMagick) is known to differ.
function list = builtin_differs ()
  list = {
    ## a 1-bit palette file comes back logical, not as the uint8 index
    ## every other palette file gives
    "g/pal1.bmp", "g/pal1wb.bmp", ...
    ## channels of other than 8 bits are shifted rather than scaled: 5-bit
    ## white becomes 248, not 255
    "g/rgb16.bmp", "g/rgb16bfdef.bmp", "g/rgb16-565.bmp", ...
    "g/rgb16-565pal.bmp", "q/rgb16faketrns.bmp", "q/rgb16-231.bmp", ...
    "q/rgb16-3103.bmp", "q/rgba16-1924.bmp", "q/rgba16-4444.bmp", ...
    "q/rgba16-5551.bmp", "q/rgb32-111110.bmp", "q/rgb32-7187.bmp", ...
    "q/rgba32-1010102.bmp", "q/rgba32-61754.bmp", "q/rgba32-81284.bmp", ...
    ## the fourth bytes of an uncompressed 32-bit pixel are returned as
    ## alpha also when they are all 0 (padding)
    "g/rgb32.bmp", ...
    ## OS/2 palettes: padded to 256 entries, or read with the wrong entry
    ## size
    "q/pal8os2sp.bmp", "q/pal8os2v2.bmp", "q/pal8os2v2-sz.bmp", ...
    ## a 2-bit palette of four colours comes back logical, indices 2 and 3
    ## lost (GraphicsMagick 1.4; 1.3 refuses the file)
    "q/pal2color.bmp", ...
    ## a 64-bit bitmap's alpha dropped (GraphicsMagick 1.4; 1.3 refuses the
    ## file)
    "q/rgba64.bmp"};
endfunction

## Files where Pillow is known to differ.
function list = pillow_differs ()
  list = {
    ## RLE4 runs, and pixels that no code sets (left at index 0 here, as
    ## the reference pictures have them)
    "g/pal4rle.bmp", "q/pal4rlecut.bmp", "q/pal4rletrns.bmp", ...
    "q/pal8rlecut.bmp", "q/pal8rletrns.bmp", ...
    ## 5-bit channels widened by a table that rounds differently
    "g/rgb16.bmp", "g/rgb16bfdef.bmp", "g/rgb16-565.bmp", ...
    "g/rgb16-565pal.bmp", "q/rgb16faketrns.bmp", ...
    ## alpha of a 16-bit pixel ignored
    "q/rgba16-5551.bmp", ...
    ## the fourth bytes of an uncompressed 32-bit pixel dropped, also when
    ## they are not all 0 (web browsers, and we, take them as alpha then)
    "q/rgb32fakealpha.bmp"};
endfunction

## Samples on the 8-bit scale of the references, as doubles.
function v = as_8_bits (v)
  if (isa (v, "uint16"))
    v = round (double (v) / 257);
  else
    v = double (v);
  endif
endfunction

## The image as 8-bit RGB.
function rgb = as_rgb (X, map)
  if (! isempty (map))
    rgb = reshape (round (map(double (X) + 1,:) * 255), [size(X) 3]);
  elseif (islogical (X))
    rgb = repmat (255 * double (X), [1 1 3]);
  else
    rgb = as_8_bits (X);
  endif
endfunction

## Reads FILE with Octave's own imread; ok false when it refuses.
function [X, map, alpha, ok] = builtin_imread (file)
  X = map = alpha = [];
  rasterfns_imformats ("unregister");
  unwind_protect
    try
      [X, map] = imread (file);
      ok = true;
      try
        [~, ~, alpha] = imread (file);
      catch
        alpha = [];   # it fails on asking for a palette file's alpha
      end_try_catch
    catch
      ok = false;
    end_try_catch
  unwind_protect_cleanup
    rasterfns_imformats ("register");
  end_unwind_protect
endfunction

function [rgba, ok] = pillow_rgba (pillow_dir, file)
  base = fullfile (pillow_dir, strrep (file, "/", "_"));
  ok = exist ([base ".size"], "file") == 2;
  rgba = [];
  if (ok)
    wh = str2num (fileread ([base ".size"]));
    fid = fopen ([base ".rgba"], "rb");
    rgba = permute (reshape (fread (fid, Inf, "uint8"), [4 wh]), [3 2 1]);
    fclose (fid);
  endif
endfunction

addpath (fileparts (mfilename ("fullpath")));   # reference_rgba
args = argv ();
[suite, rgba_dir, pillow_dir, counts_file] = args{:};
q_target = 43;

lines = strsplit (strtrim (fileread (fullfile (suite, "expected.tsv"))), "\n");
passed = failed = 0;
q_matched = q_total = 0;
for k = 2:numel (lines)
  fields = strsplit (lines{k}, "\t");
  [file, references] = deal (fields{1}, strsplit (fields{2}, ","));
  kind = file(1);
  path = fullfile (suite, file);
  if (kind == "b")
    continue;
  endif
  try
    [dX, dmap, dalpha] = dibread (path);
  catch
    continue;   # not read by dibread: not compared here
  end_try_catch

  problems = {};
  try
    [X, map, alpha] = imread (path);
    rgb = as_rgb (X, map);
  catch err
    problems{end+1} = ["imread: " err.message];
  end_try_catch

  matched = false;
  if (isempty (problems))
    if (! isequal (rgb, reshape (round (dmap(dX,:) * 255), [size(dX) 3])))
      problems{end+1} = "colours differ from dibread's";
    endif
    if (! isequal (alpha, dalpha))
      problems{end+1} = "alpha differs from dibread's";
    endif
    for r = references
      ref = reference_rgba (rgba_dir, r{1});
      if (isequal (size (rgb), size (ref(:,:,1:3))))
        seen = repmat (ref(:,:,4) != 0, [1 1 3]);
        [tolerance, order] = documented_reading (file);
        ours = rgb(:,:,order);
        same = all (abs (ours(seen) - ref(:,:,1:3)(seen)) <= tolerance);
        if (! isempty (alpha))
          same = same && isequal (as_8_bits (alpha), ref(:,:,4));
        endif
        matched = matched || same;
      endif
    endfor
    if (kind == "g" && ! matched)
      problems{end+1} = "no reference picture matches";
    endif

    [bX, bmap, balpha, ok] = builtin_imread (path);
    if (ok && ! any (strcmp (file, builtin_differs ()))
        && ! (strcmp (class (bX), class (X)) && isequal (bX, X)
              && isequal (bmap, map) && isequal (balpha, alpha)))
      problems{end+1} = "Octave's own imread reads it otherwise";
    endif

    if (! strcmp (pillow_dir, "-"))
      [prgba, ok] = pillow_rgba (pillow_dir, file);
      if (isempty (alpha))
        a = 255 * ones (rows (X), columns (X));
      else
        a = as_8_bits (alpha);
      endif
      if (ok && ! any (strcmp (file, pillow_differs ()))
          && ! isequal (prgba, cat (3, rgb, a)))
        problems{end+1} = "Pillow reads it otherwise";
      endif
    endif
  endif

  if (kind == "q")
    q_total++;
    q_matched += matched;
  endif
  passed += isempty (problems);
  failed += ! isempty (problems);
  for p = problems
    printf ("    %-26s FAILED %s\n", file, p{1});
  endfor
endfor

q_ok = q_matched >= q_target;
printf ("    questionable files matched through imread: %d of %d (target %d)\n",
        q_matched, q_total, q_target);
passed += q_ok;
failed += ! q_ok;
fid = fopen (counts_file, "a");
fprintf (fid, "%d %d 0\n", passed, failed);
fclose (fid);
printf ("  %-28s %3d passed, %d failed\n", "bmpsuite imread", passed, failed);
