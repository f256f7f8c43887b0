## A tour of the image functions on real data, with readable output.
##
## Run with the modules on the load path, for example from the top of the
## source tree:  make demo

1;

## Prints an image as characters, darkest to brightest, at most 64 wide.
function show_as_text (img)
  shades = " .:-=+*#%@";
  step = max (1, ceil (columns (img) / 64));
  small = img(1:2*step:end, 1:step:end);
  lo = min (small(:));
  hi = max (small(:));
  level = round ((small - lo) / max (hi - lo, eps) * (numel (shades) - 1)) + 1;
  printf ("    %s\n", cellstr (shades(level)){:});
endfunction

function section (title)
  printf ("\n== %s ==\n\n", title);
endfunction

## Files worth keeping (a plot) go to DEMO_OUTPUT, or else to the current
## folder.
output_dir = getenv ("DEMO_OUTPUT");
if (isempty (output_dir))
  output_dir = pwd ();
endif

## A photograph of a coin that ships with Octave: 128 x 128 grey levels.
load (fullfile (OCTAVE_HOME, "share", "octave", version, "data", "penny.mat"));
penny = P;
work = tempname ();
mkdir (work);
unwind_protect

  section ("imread, imwrite, imfinfo: Octave's own functions read and write BMP, PNM and PAM");
  ## Loading the package (here: the modules on the path) registers the
  ## formats; code written for Octave's imread and imwrite works unchanged.
  formats = imformats ();
  registered = formats(! cellfun (@isempty, strfind ({formats.description}, "(rasterfns)")));
  printf ("  formats registered: %s\n",
          strjoin (cellfun (@(ext) ext{1}, {registered.ext}, "uniformoutput", false), ", "));
  coin = uint8 (round (penny));
  pam = fullfile (work, "penny.pam");
  alpha = uint8 (255 * (hypot ((1:128)' - 64.5, (1:128) - 64.5) < 60));
  imwrite (coin, pam, "Alpha", alpha);
  [I, ~, A] = imread (pam);
  printf ("  a PAM with alpha (which Octave's own and Pillow lack): %s, alpha %s; both as written: %s\n",
          class (I), class (A), mat2str (isequal (I, coin) && isequal (A, alpha)));
  scan = fullfile (work, "penny-1000.pgm");
  imwrite (coin, scan, "MaxValue", 1000);
  J = imread (scan);
  printf ("  a PGM of maxval 1000 comes back on uint16's full scale: %s %d..%d;\n",
          class (J), min (J(:)), max (J(:)));
  printf ("    im2double of it is the coin's own to within maxval 1000's rounding: %s\n",
          mat2str (max (abs (im2double (J)(:) - im2double (coin)(:))) <= 0.5 / 1000 + 0.5 / 65535));
  stream = fullfile (work, "movie.pgm");
  for k = 1:3
    imwrite (coin / k, stream, "WriteMode", "append");
  endfor
  info = [imfinfo(stream); imfinfo(pam)];
  printf ("  three images appended to one PGM, its infos and a PAM's in one struct array: %s\n",
          strjoin ({info.Format}, ", "));

  ## Where Octave's own imread gets a file wrong: a PGM of maxval 1 (black
  ## and white in grey levels) is all true to it.
  bw = fullfile (work, "bw.pgm");
  fid = fopen (bw, "wb");
  fprintf (fid, "P5 6 1 1\n");
  fwrite (fid, [0 1 1 0 1 0], "uint8");
  fclose (fid);
  ours = imread (bw);
  rasterfns_imformats ("unregister");
  unwind_protect
    theirs = imread (bw);
  unwind_protect_cleanup
    rasterfns_imformats ("register");
  end_unwind_protect
  printf ("  a PGM of maxval 1 holding 0 1 1 0 1 0:\n");
  printf ("    this package:  %-7s %s\n", class (ours), mat2str (double (ours)));
  printf ("    Octave's own:  %-7s %s\n", class (theirs), mat2str (double (theirs)));

  section ("bareread: headerless raw samples");
  ## A raw file as a camera or scanner writes it: a 64-byte header of its own,
  ## then big-endian 16-bit samples, row after row.
  raw = fullfile (work, "penny.raw");
  fid = fopen (raw, "wb");
  fwrite (fid, zeros (1, 64), "uint8");
  fwrite (fid, (penny * 100).', "int16", 0, "ieee-be");
  fclose (fid);
  printf ("  %s: %d bytes (64-byte header, 128 x 128 samples of 16 bits)\n",
          raw, stat (raw).size);
  [img, map] = bareread (64, 128, 128, -16, raw);
  printf ("  bareread (64, 128, 128, -16, FILE) -> %d x %d image, colormap [%s]\n",
          rows (img), columns (img), num2str (map));
  printf ("  samples from %d to %d; identical to what was written: %s\n",
          min (img(:)), max (img(:)), mat2str (isequal (img, penny * 100)));
  show_as_text (img);

  section ("mtxwrite and mtxread: the text image format");
  ## The coin as an indexed image: 255 grey levels, index k is grey (k-1)/254.
  map = repmat (linspace (0, 1, 255)', 1, 3);
  X = round (penny);
  text_file = fullfile (work, "penny.img");
  mtxwrite (text_file, map, X);
  lines = strsplit (fileread (text_file), "\n");
  printf ("  mtxwrite (FILE, map, X) wrote %d lines, %d bytes; the first lines:\n",
          numel (lines), stat (text_file).size);
  printf ("    | %s\n", lines{1:6});
  printf ("    | ...\n");
  printf ("    | %s\n", lines{259:264});
  [X2, map2] = mtxread (text_file);
  printf ("  mtxread (FILE) -> %d x %d image, %d x %d colormap\n",
          rows (X2), columns (X2), rows (map2), columns (map2));
  printf ("  image identical: %s; colormap within 5 decimals: %s\n",
          mat2str (isequal (X2, X)), mat2str (max (abs (map2(:) - map(:))) <= 5e-6));

  section ("dibwrite and dibread: OS/2 and Windows bitmaps");
  for type = {"windows", "os2"}
    bmp = fullfile (work, sprintf ("penny-%s.bmp", type{1}));
    dibwrite (bmp, map, X, type{1});
    fid = fopen (bmp, "rb");
    head = fread (fid, 30, "uint8")';
    fclose (fid);
    [X3, map3] = dibread (bmp);
    printf ("  dibwrite (FILE, map, X, \"%s\"): %d bytes, %d-byte header, %d bits per pixel\n",
            type{1}, stat (bmp).size, head(15), head(25 + 4 * (head(15) == 40)));
    printf ("    dibread (FILE) -> %d x %d image, %d colours; image identical: %s\n",
            rows (X3), columns (X3), rows (map3), mat2str (isequal (X3, X)));
  endfor
  ## A true-colour bitmap comes back as exactly the colours it uses.
  rgb_file = fullfile (work, "sombrero.bmp");
  logo = imread (fullfile (OCTAVE_HOME, "share", "octave", version, "imagelib",
                           "octave-sombrero.png"));
  imwrite (logo, rgb_file);
  [X4, map4] = dibread (rgb_file);
  rgb4 = reshape (round (map4(X4,:) * 255), size (logo));
  printf ("  a 24-bit bitmap written by imwrite: %d x %d, %d distinct colours;\n",
          rows (X4), columns (X4), rows (map4));
  printf ("    every pixel as imwrite stored it: %s\n",
          mat2str (isequal (rgb4, double (logo))));

  section ("anymapwrite, anymapread, postwrite: PNM and PostScript");
  ## The grey coin is a PGM, in a false-colour map a PPM.
  pgm = fullfile (work, "penny.pgm");
  ppm = fullfile (work, "penny.ppm");
  eps = fullfile (work, "penny.eps");
  anymapwrite (pgm, map, X);
  anymapwrite (ppm, hot (255), X);
  postwrite (eps, hot (255), X);
  for f = {pgm, ppm}
    [X5, map5] = anymapread (f{1});
    text = fileread (f{1});
    printf ("  %s: %d bytes, magic %s; anymapread -> %d x %d, %d colours\n",
            f{1}, stat (f{1}).size, text(1:2), rows (X5), columns (X5), rows (map5));
  endfor
  printf ("    the PPM's pixels are those written: %s\n",
          mat2str (isequal (map5(X5,:), hot (255)(X,:))));
  eps_text = fileread (eps);
  printf ("  %s: %d bytes; %s\n", eps, numel (eps_text),
          regexp (eps_text, "%%BoundingBox: [^\n]*", "match", "once"));
  if (! isempty (file_in_path (getenv ("PATH"), "gs")))
    rendered = fullfile (work, "penny-rendered.ppm");
    system (sprintf (["gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r72 ", ...
                      "-sDEVICE=ppmraw -sOutputFile='%s' '%s'"], rendered, eps));
    [X6, map6] = anymapread (rendered);
    ## PostScript samples have 8 bits: the colours written, rounded to them.
    printf ("    Ghostscript renders it pixel for pixel: %s\n",
            mat2str (isequal (round (map6(X6,:) * 255),
                              round (hot (255)(X,:) * 255))));
  endif

  section ("oscillator: the Oregonator with lsode");
  t = (0:0.05:1000)';
  x = lsode ("oscillator", [4 1.1 4], t);
  x1 = x(:,1);
  peak = find (x1(2:end-1) > x1(1:end-2) & x1(2:end-1) >= x1(3:end)
               & x1(2:end-1) > 1e4) + 1;
  periods = diff (t(peak));
  printf ("  lsode (\"oscillator\", [4 1.1 4], 0:0.05:1000): %d steps\n", numel (t));
  printf ("  x1 peaks at t = %s\n", sprintf ("%.1f ", t(peak)));
  printf ("  period of the limit cycle: %.2f (spread %.3f%%)\n", median (periods),
          100 * (max (periods(2:end)) - min (periods(2:end))) / median (periods));
  printf ("  x1 swings between %.3g and %.3g, x2 between %.3g and %.3g\n",
          min (x1), max (x1), min (x(:,2)), max (x(:,2)));
  plot_file = fullfile (output_dir, "oscillator-limit-cycle.png");
  if (any (strcmp (available_graphics_toolkits (), "gnuplot"))
      && ! isempty (file_in_path (getenv ("PATH"), "gnuplot")))
    warning ("off", "Octave:gnuplot-graphics");
    graphics_toolkit ("gnuplot");
    h = figure ("visible", "off");
    ## One turn of the cycle, sampled finely enough for its fast edges.
    turn = linspace (t(peak(2)), t(peak(3)), 50000)';
    y = lsode ("oscillator", x(peak(2),:), turn);
    loglog (y(:,1), y(:,2), "linewidth", 1.5);
    xlabel ("x1 (HBrO2)");
    ylabel ("x2 (Br^-)");
    title ("Oregonator limit cycle");
    grid on;
    print (h, plot_file, "-dpng", "-r80");
    close (h);
    printf ("  plot of the limit cycle written to %s\n", plot_file);
  else
    printf ("  (no graphics here: gnuplot is missing, so no plot was written)\n");
  endif

  section ("the console programs");
  if (! isempty (file_in_path (getenv ("PATH"), "listfile")))
    [status, text] = system (sprintf ("listfile '%s'", text_file));
    printf ("  listfile FILE: status %d, %d bytes, identical to the file: %s\n",
            status, numel (text), mat2str (strcmp (text, fileread (text_file))));
    [status, text] = system ("infogate --version 2>/dev/null");
    printf ("  infogate --version: %s", text);
    printf ("  (picshow FILE shows an image with $OCTAVE_IMAGE_VIEWER and deletes it)\n");
  else
    printf ("  (build/tools is not on the PATH; make demo puts it there)\n");
  endif

unwind_protect_cleanup
  confirm_recursive_rmdir (false, "local");
  rmdir (work, "s");
end_unwind_protect
