## The Octave half of scripts/compare-builds (which see).  Run as
##   octave-cli compare-builds.m inputs DIR [by-hand]
##   octave-cli --path BUILD/modules compare-builds.m write|read OUT FIRST
##   octave-cli compare-builds.m describe OLD_OUT NEW_OUT NAMES_FILE
## "inputs" makes the files that neither build wrote (by hand, netpbm,
## ImageMagick and Pillow; with "by-hand", those made by hand alone) in DIR; "write" runs every writer case from number
## FIRST on, in the current folder, and "read" every reader case on the files
## under the current folder; each case leaves OUT/res/NAME.bin, its outputs
## (large ones as digests), error and warning as bytes, so that equal results
## give equal files.
## OUT/progress holds the number of the case under way, so that the caller
## can go on after a case that kills Octave.  "describe" says how the
## results of the cases named in NAMES_FILE differ.

1;

## ---------------------------------------------------------------- results

## Whether results are kept as the same on every machine and in every run
## (for digests): without the folder the cases run in, and without the
## files' times.
function yes = portable ()
  yes = ! isempty (getenv ("COMPARE_BUILDS_PORTABLE"));
endfunction

## TEXT with the folder the cases run in written ".", when portable.
function text = portable_text (text)
  if (portable () && ischar (text) && rows (text) <= 1)
    text = strrep (text, pwd (), ".");
  endif
endfunction

## V as a tree whose leaves hold the bytes of each value, so that two results
## compare bit for bit (-0, NaN payloads and class included).
function node = canon (v)
  v = portable_text (v);
  node.class = class (v);
  node.size = size (v);
  if (isstruct (v))
    node.fields = fieldnames (v);
    node.items = cell (numel (v), numel (node.fields));
    for i = 1:numel (v)
      for j = 1:numel (node.fields)
        item = v(i).(node.fields{j});
        if (portable () && strcmp (node.fields{j}, "FileModDate"))
          item = "";
        endif
        node.items{i,j} = canon (item);
      endfor
    endfor
  elseif (iscell (v))
    node.items = cellfun (@canon, v(:), "uniformoutput", false);
  elseif (islogical (v) || ischar (v))
    node = leaf (node, uint8 (v(:)));
  elseif (isnumeric (v))
    if (iscomplex (v))
      v = [real(v(:)); imag(v(:))];
    endif
    node = leaf (node, typecast (v(:), "uint8"));
  else
    node.bytes = uint8 (disp (v));
  endif
endfunction

## A value's bytes, or for a large one (which would make gigabytes of
## results) a digest of each block of columns, which still tells where two
## of them differ.
function node = leaf (node, bytes)
  limit = 2^20;
  if (numel (bytes) <= limit)
    node.bytes = bytes;
    return;
  endif
  columns = prod (node.size(2:end));
  per_column = numel (bytes) / columns;
  node.block = max (1, floor (limit / per_column));
  first = 1:node.block:columns;
  last = min (first + node.block - 1, columns);
  node.digests = arrayfun (@(f, l) hash ("md5", char (bytes((f-1)*per_column+1:l*per_column)')),
                           first, last, "uniformoutput", false);
endfunction

function save_result (file, labels, outputs, err, warn)
  result.labels = labels;
  result.outputs = cellfun (@canon, outputs, "uniformoutput", false);
  result.error = cellfun (@portable_text, err, "uniformoutput", false);
  result.warning = cellfun (@portable_text, warn, "uniformoutput", false);
  save ("-binary", file, "result");
endfunction

## Calls FN with ARGS for NOUT outputs, and keeps what it gives, throws and
## warns.
function run_case (res_file, labels, fn, args, nout)
  lastwarn ("", "");
  outputs = cell (1, nout);
  err = {"", ""};
  try
    if (nout == 0)
      fn (args{:});
    else
      [outputs{:}] = fn (args{:});
    endif
  catch e
    outputs = {};
    err = {e.identifier, e.message};
  end_try_catch
  [msg, id] = lastwarn ();
  ## Octave 11 sets this as the last warning, even when it is off, when it
  ## first parses one of its own functions: Octave's, not the case's.
  if (strcmp (id, "Octave:language-extension"))
    [msg, id] = deal ("");
  endif
  save_result (res_file, labels, outputs, err, {id, msg});
endfunction

## Every case: a name, the function, a maker of its arguments (called after
## the random state is set from the name), the outputs asked for, the file it
## writes ("" for none) and what the outputs are.
function c = new_case (name, fn, make, nout, file, labels)
  c = struct ("name", name, "fn", fn, "make", make, "nout", nout,
              "file", file, "labels", {labels});
endfunction

## Whole numbers drawn evenly from 1..LIMITS, or LIMITS(1)..LIMITS(2), of the
## size the other arguments give, as randi draws them, but from rand alone:
## rand's sequence is the same in every Octave release, while randi draws a
## different count of numbers in some (Octave 11), which would change every
## value drawn after it.
function r = randi_stable (limits, varargin)
  if (isscalar (limits))
    limits = [1 limits];
  endif
  r = limits(1) + floor (rand (varargin{:}) * (limits(2) - limits(1) + 1));
endfunction

function seed = seed_of (name)
  seed = mod (sum (double (name) .* (1:numel (name))), 2^31);
endfunction

## Runs CASES from number FIRST on: each case's result goes to
## OUT/res/NAME.bin; OUT/progress names the case under way.
function run_cases (cases, out, first)
  names = {cases.name};
  if (numel (unique (names)) != numel (names))
    error ("compare-builds: two cases of the same name");
  endif
  if (first == 1)
    fid = fopen (fullfile (out, "cases"), "w");
    for k = 1:numel (cases)
      fprintf (fid, "%d\t%s\t%s\n", k, cases(k).name, cases(k).file);
    endfor
    fclose (fid);
  endif
  for k = first:numel (cases)
    c = cases(k);
    fid = fopen (fullfile (out, "progress"), "w");
    fprintf (fid, "%d\n", k);
    fclose (fid);
    rand ("state", seed_of (c.name));
    args = c.make ();
    args(strcmp (args, "<FILE>")) = {c.file};
    run_case (fullfile (out, "res", [c.name ".bin"]), c.labels,
              str2func (c.fn), args, c.nout);
  endfor
  unlink (fullfile (out, "progress"));
  fclose (fopen (fullfile (out, "done"), "w"));
endfunction

## ------------------------------------------------------------ random data

## An R x C image of indices 1..N: "noise" is independent pixels; "runs"
## mixes runs of one value (a few hundred pixels long now and then) with
## stretches of noise, along the rows, as run-length coders see them.
function img = index_image (sz, n, pattern)
  r = sz(1);
  c = sz(2);
  total = r * c;
  if (strcmp (pattern, "noise"))
    img = randi_stable (n, r, c);
    return;
  endif
  L = zeros (0, 1);
  while (sum (L) < total)
    k = ceil (total / 16) + 64;
    more = 1 + floor (-log (rand (k, 1)) * 12);
    long = rand (k, 1) < 0.06;
    more(long) = randi_stable (700, nnz (long), 1);
    L = [L; more];
  endwhile
  ends = cumsum (L);
  runs = find (ends >= total, 1);
  starts = zeros (total, 1);
  starts([1; ends(1:runs-1) + 1]) = 1;
  run_of = cumsum (starts);
  v = randi_stable (n, runs, 1)(run_of);
  noisy = (rand (runs, 1) < 0.25)(run_of);
  v(noisy) = randi_stable (n, nnz (noisy), 1);
  img = reshape (v, c, r).';
endfunction

function map = colormap_of (kind, n)
  switch (kind)
    case "rand"        # off every level: rounded by the writer
      map = rand (n, 3);
    case "levels"      # exact levels k/255
      map = randi_stable ([0 255], n, 3) / 255;
    case "grey"
      map = repmat (randi_stable ([0 255], n, 1) / 255, 1, 3);
    case "greyramp"
      map = gray (n);
    case "greyrand"
      map = repmat (rand (n, 1), 1, 3);
    case "bw"
      map = [0 0 0; 1 1 1];
    case "wb"
      map = [1 1 1; 0 0 0];
    case "jet"
      map = jet (n);
    case "halves"      # maxval 2
      map = [0; 0.5; 1] * [1 1 1];
    case "fifths"      # two greys: maxval 5
      map = [0.2; 0.8] * [1 1 1];
    case "deep"        # levels k/65535: 16-bit samples
      map = randi_stable ([0 65535], n, 3) / 65535;
    case "deepgrey"    # levels k/1000
      map = repmat (randi_stable ([0 1000], n, 1) / 1000, 1, 3);
    case "dup"         # colours that repeat
      map = randi_stable ([0 3], n, 3) / 3;
    case "black"
      map = zeros (n, 3);
    otherwise
      error ("compare-builds: no colormap kind %s", kind);
  endswitch
endfunction

## Indices 1..N as the class holds them: from 1 in double and single, from 0
## in the integer classes.
function img = index_as (idx, cls)
  switch (cls)
    case {"double", "single"}
      img = cast (idx, cls);
    otherwise
      img = cast (idx - 1, cls);
  endswitch
endfunction

## Samples of a grey image of class CLS: the whole range of the class, and
## for double and single also values between levels, halfway between levels
## of 255 and of 1000, out of range and NaN.
function v = samples (sz, cls, pattern)
  switch (cls)
    case "uint8"
      v = uint8 (index_image (sz, 256, pattern) - 1);
    case "uint16"
      v = uint16 (index_image (sz, 65536, pattern) - 1);
    case "logical"
      v = index_image (sz, 2, pattern) == 2;
    otherwise
      v = (index_image (sz, 256, pattern) - 1) / 255;
      m = rand (sz);
      v(m < 0.15) = rand (nnz (m < 0.15), 1);
      half = m >= 0.15 & m < 0.2;
      v(half) = (randi_stable ([0 254], nnz (half), 1) + 0.5) / 255;
      half = m >= 0.2 & m < 0.25;
      v(half) = (randi_stable ([0 999], nnz (half), 1) + 0.5) / 1000;
      odd = find (m > 0.97);
      specials = [-0.5 1.5 NaN Inf -Inf -0 1e-300 1 0];
      v(odd) = specials(randi_stable (numel (specials), numel (odd), 1));
      v = cast (v, cls);
  endswitch
endfunction

function v = rgb_samples (sz, cls, pattern)
  v = cat (3, samples (sz, cls, pattern), samples (sz, cls, "noise"),
           samples (sz, cls, pattern));
endfunction

function t = size_tag (sz)
  t = sprintf ("%dx%d", sz(1), sz(2));
endfunction

## ---------------------------------------------------------------- writers

function cases = writer_cases ()
  cases = struct ("name", {}, "fn", {}, "make", {}, "nout", {}, "file", {},
                  "labels", {});

  ## dibwrite: both variants, depths 1, 4, 8 and 24 (and the edges of each),
  ## every class of index.  The third column: also at the large size.
  maps = {"bw", 2, false; "wb", 2, false; "black", 1, false; "rand", 3, false;
          "levels", 16, true; "grey", 16, false; "rand", 17, false;
          "greyramp", 256, false; "rand", 256, true; "levels", 257, false;
          "rand", 300, true; "dup", 40, false};
  cases = [cases, indexed_cases("dibwrite", "os2", "bmp", maps)];
  maps(:,3) = {false};
  maps(strcmp (maps(:,1), "bw") | [maps{:,2}]' == 257, 3) = {true};
  cases = [cases, indexed_cases("dibwrite", "windows", "bmp", maps)];
  name = "dibwrite-windows-levels256-uint8-1500x1100-noise";
  make = @() {"<FILE>", colormap_of("levels", 256), ...
              uint8(index_image ([1500 1100], 256, "noise") - 1), "windows"};
  cases(end+1) = new_case (name, "dibwrite", make, 1, [name ".bmp"], {"value"});
  name = "dibwrite-windows-rand300-double-2x70001";
  make = @() {"<FILE>", colormap_of("rand", 300), ...
              index_image([2 70001], 300, "runs"), "windows"};
  cases(end+1) = new_case (name, "dibwrite", make, 1, [name ".bmp"], {"value"});
  cases = [cases, refusals("dibwrite", "bmp")];

  ## anymapwrite: PBM, PGM, PPM, 16-bit PGM and PPM, maxvals of the least
  ## common denominator and rounded ones.
  maps = {"bw", 2, true; "wb", 2, false; "black", 1, false;
          "greyramp", 256, true; "halves", 3, false; "fifths", 2, false;
          "grey", 16, false; "greyrand", 40, false; "deepgrey", 30, true;
          "jet", 64, true; "levels", 16, false; "levels", 300, true;
          "rand", 50, false; "deep", 50, false; "deep", 5000, true;
          "dup", 40, false};
  cases = [cases, indexed_cases("anymapwrite", "", "pnm", maps)];
  cases = [cases, refusals("anymapwrite", "pnm")];

  ## postwrite: grey and colour palettes up to 256 colours, grey and RGB
  ## beyond.
  maps = {"bw", 2, true; "wb", 2, false; "black", 1, false; "grey", 4, false;
          "rand", 2, false; "levels", 16, false; "greyramp", 256, true;
          "rand", 256, false; "rand", 17, false; "rand", 300, true;
          "greyramp", 1000, true; "greyrand", 300, false};
  cases = [cases, indexed_cases("postwrite", "", "ps", maps)];
  cases = [cases, refusals("postwrite", "ps")];

  cases = [cases, mtxwrite_cases()];
  cases = [cases, imwrite_cases()];
endfunction

## Every colormap of MAPS with every class of index (uint8 up to 256
## colours): double at every small size, the others at a few, with runs and
## with noise; and at the large size where MAPS says so.  VARIANT, when not
## empty, is the writer's last argument.
function cases = indexed_cases (fn, variant, ext, maps)
  every = {[1 1], [2 3], [5 7], [4 33], [3 257], [7 31], [6 32], [9 65], [13 1]};
  few = {[2 3], [4 33], [9 65]};
  tail = {};
  prefix = fn;
  if (! isempty (variant))
    tail = {variant};
    prefix = [fn "-" variant];
  endif
  cases = struct ("name", {}, "fn", {}, "make", {}, "nout", {}, "file", {},
                  "labels", {});
  for m = 1:rows (maps)
    [kind, n, large] = maps{m,:};
    for cl = {"double", "single", "uint8", "uint16"}
      if (strcmp (cl{1}, "uint8") && n > 256)
        continue;
      endif
      sizes = few;
      if (strcmp (cl{1}, "double"))
        sizes = every;
        if (large)
          sizes{end+1} = [1500 1100];
        endif
      endif
      for s = 1:numel (sizes)
        pattern = {"runs", "noise"}{mod(s, 2) + 1};
        name = sprintf ("%s-%s%d-%s-%s-%s", prefix, kind, n, cl{1},
                        size_tag (sizes{s}), pattern);
        make = @() [{"<FILE>", colormap_of(kind, n), ...
                     index_as(index_image (sizes{s}, n, pattern), cl{1})}, tail];
        cases(end+1) = new_case (name, fn, make, 1, [name "." ext], {"value"});
      endfor
    endfor
  endfor
endfunction

## Arguments a raster writer refuses, and a disk that is full.
function cases = refusals (fn, ext)
  map = [1 0 0; 0 1 0; 0 0 1];
  bad = {"index0", map, [1 0; 2 3]; ...
         "index-beyond", map, [1 4]; ...
         "index-fraction", map, [1 1.5]; ...
         "index-nan", map, [NaN 1]; ...
         "uint8-beyond", map, uint8([0 3]); ...
         "uint16-beyond", map, uint16([0 3]); ...
         "logical", map, true(2); ...
         "int8", map, int8([1 2]); ...
         "empty", map, zeros(0, 3); ...
         "3d", map, ones(2, 2, 2); ...
         "map-above-1", [1.01 0 0], 1; ...
         "map-nan", [NaN 0 0], 1; ...
         "map-2-columns", [1 0], 1; ...
         "map-empty", zeros(0, 3), 1; ...
         "map-text", "abc", 1};
  cases = struct ("name", {}, "fn", {}, "make", {}, "nout", {}, "file", {},
                  "labels", {});
  for k = 1:rows (bad)
    name = sprintf ("%s-refuses-%s", fn, bad{k,1});
    make = @() {"<FILE>", bad{k,2}, bad{k,3}};
    cases(end+1) = new_case (name, fn, make, 1, [name "." ext], {"value"});
  endfor
  make = @() {"/dev/full", gray(16), index_image([300 200], 16, "runs")};
  cases(end+1) = new_case ([fn "-full-disk"], fn, make, 1, "", {"value"});
endfunction

function cases = mtxwrite_cases ()
  sizes = {[1 1], [2 3], [3 20], [2 21], [4 45], [3 257], [13 1]};
  large = [1500 1100];
  cases = struct ("name", {}, "fn", {}, "make", {}, "nout", {}, "file", {},
                  "labels", {});
  kinds = {"index", "fraction", "wide", "special", "single", "int8", ...
           "logical", "uint16", "int32"};
  for k = 1:numel (kinds)
    for s = 1:numel (sizes)
      name = sprintf ("mtxwrite-%s-%s", kinds{k}, size_tag (sizes{s}));
      make = @() {"<FILE>", text_map(kinds{k}), text_image(kinds{k}, sizes{s})};
      cases(end+1) = new_case (name, "mtxwrite", make, 1, [name ".mtx"],
                               {"value"});
    endfor
  endfor
  name = ["mtxwrite-index-" size_tag(large)];
  make = @() {"<FILE>", text_map("index"), text_image("index", large)};
  cases(end+1) = new_case (name, "mtxwrite", make, 1, [name ".mtx"], {"value"});
  bad = {"mtxwrite-refuses-map", {"<FILE>", [1 2], 1}; ...
         "mtxwrite-refuses-img", {"<FILE>", [0 0 0], zeros(0, 2)}; ...
         "mtxwrite-refuses-text", {"<FILE>", [0 0 0], "x"}};
  for k = 1:rows (bad)
    cases(end+1) = new_case (bad{k,1}, "mtxwrite", @() bad{k,2}, 1,
                             [bad{k,1} ".mtx"], {"value"});
  endfor
  make = @() {"/dev/full", [0 0 0], 100 * ones(300)};
  cases(end+1) = new_case ("mtxwrite-full-disk", "mtxwrite", make, 1, "",
                           {"value"});
endfunction

## Colormaps of the text format: anything real, nothing clamped.
function map = text_map (kind)
  n = randi_stable (40);
  switch (kind)
    case "special"
      map = [rand(n, 3) * 2 - 0.5; NaN Inf -Inf; -0 1e-6 -5e-6; ...
             0.123455 0.000005 9.999995; 1e9 -3e-6 12345.678915];
    case "wide"
      map = (rand (n, 3) - 0.5) .* 10 .^ randi_stable ([-8 12], n, 3);
    otherwise
      map = rand (n, 3);
  endswitch
endfunction

function img = text_image (kind, sz)
  switch (kind)
    case "index"
      img = index_image (sz, 300, "runs");
    case "fraction"      # halves round to even
      img = randi_stable ([-2000 2000], sz) / 4;
    case "wide"
      img = (rand (sz) - 0.5) .* 10 .^ randi_stable ([-300 300], sz);
    case "special"
      specials = [NaN Inf -Inf -0 0.5 1.5 2.5 -0.5 1e15 -123456.5 ...
                  7.4999999 99999999 -1e-300 4503599627370497 123.5 124.5];
      img = specials(randi_stable (numel (specials), sz));
    case "single"
      img = single (randi_stable ([-2000 2000], sz) / 8);
    case "int8"
      img = int8 (randi_stable ([-128 127], sz));
    case "logical"
      img = rand (sz) < 0.5;
    case "uint16"
      img = uint16 (randi_stable ([0 65535], sz));
    case "int32"
      img = int32 (randi_stable ([-2^31 2^31-1], sz));
  endswitch
endfunction

## imwrite through the package: BMP (palette, grey, bilevel, 24-bit, 32-bit
## with alpha, RLE4, RLE8), PBM, PGM, PPM and PNM raw and ASCII at several
## maxvals, PAM with and without alpha.
function cases = imwrite_cases ()
  small = {[1 1], [5 7], [4 33], [3 257]};
  large = [1500 1100];
  cases = struct ("name", {}, "fn", {}, "make", {}, "nout", {}, "file", {},
                  "labels", {});
  ## Each entry: a name, the image maker (a function of the size giving the
  ## arguments before the file name), the extension, the options.
  entries = {};
  for n = [2 16 17 256 300]
    entries(end+1,:) = {sprintf("indexed%d", n), @(sz) indexed_args(sz, n, "double"), "bmp", {}};
  endfor
  for n = [16 300]
    entries(end+1,:) = {sprintf("indexed%d-rand", n), ...
                        @(sz) {index_image(sz, n, "runs"), colormap_of("rand", n)}, "bmp", {}};
  endfor
  for n = [2 16 256]
    entries(end+1,:) = {sprintf("indexed%d-uint8", n), @(sz) indexed_args(sz, n, "uint8"), "bmp", {}};
  endfor
  for cl = {"uint8", "uint16", "double", "single", "logical"}
    entries(end+1,:) = {["grey-" cl{1}], @(sz) {samples(sz, cl{1}, "runs")}, "bmp", {}};
  endfor
  for cl = {"uint8", "uint16", "double", "single"}
    entries(end+1,:) = {["rgb-" cl{1}], @(sz) {rgb_samples(sz, cl{1}, "runs")}, "bmp", {}};
    entries(end+1,:) = {["rgb-alpha-" cl{1}], @(sz) {rgb_samples(sz, cl{1}, "runs")}, "bmp", ...
                        {"Alpha", "<ALPHA>"}};
  endfor
  entries(end+1,:) = {"grey-alpha-uint8", @(sz) {samples(sz, "uint8", "runs")}, "bmp", ...
                      {"Alpha", "<ALPHA>"}};
  for n = [2 16 17 256]
    entries(end+1,:) = {sprintf("rle-indexed%d", n), @(sz) indexed_args(sz, n, "double"), "bmp", ...
                        {"Compression", "rle"}};
  endfor
  entries(end+1,:) = {"rle-indexed200-uint8", @(sz) indexed_args(sz, 200, "uint8"), "bmp", ...
                      {"Compression", "rle"}};
  entries(end+1,:) = {"rle-logical", @(sz) {samples(sz, "logical", "runs")}, "bmp", ...
                      {"Compression", "rle"}};
  entries(end+1,:) = {"rle-grey-uint8", @(sz) {samples(sz, "uint8", "runs")}, "bmp", ...
                      {"Compression", "rle"}};
  entries(end+1,:) = {"rle-noise", @(sz) {index_image(sz, 16, "noise") - 1 >= 8}, "bmp", ...
                      {"Compression", "rle"}};
  entries(end+1,:) = {"none-indexed16", @(sz) indexed_args(sz, 16, "double"), "bmp", ...
                      {"Compression", "none"}};

  for enc = {"rawbits", "ASCII"}
    e = enc{1};
    entries(end+1,:) = {["pbm-logical-" e], @(sz) {samples(sz, "logical", "runs")}, "pbm", ...
                        {"Encoding", e}};
    entries(end+1,:) = {["pbm-indexed-" e], @(sz) {index_image(sz, 2, "runs"), [0 0 0; 1 1 1]}, ...
                        "pbm", {"Encoding", e}};
    for maxval = {[], 1, 15, 255, 256, 1000, 65535}
      if (isempty (maxval{1}))
        opts = {"Encoding", e};
        mv = "";
      else
        opts = {"Encoding", e, "MaxValue", maxval{1}};
        mv = sprintf ("-max%d", maxval{1});
      endif
      for cl = {"uint8", "uint16", "double", "single"}
        entries(end+1,:) = {["pgm-" cl{1} "-" e mv], @(sz) {samples(sz, cl{1}, "runs")}, ...
                            "pgm", opts};
        entries(end+1,:) = {["ppm-" cl{1} "-" e mv], @(sz) {rgb_samples(sz, cl{1}, "runs")}, ...
                            "ppm", opts};
      endfor
      entries(end+1,:) = {["pgm-logical-" e mv], @(sz) {samples(sz, "logical", "runs")}, ...
                          "pgm", opts};
    endfor
    entries(end+1,:) = {["ppm-indexed300-" e], @(sz) indexed_args(sz, 300, "double"), "ppm", ...
                        {"Encoding", e}};
  endfor
  entries(end+1,:) = {"pnm-indexed-grey", @(sz) {index_image(sz, 30, "runs"), colormap_of("deepgrey", 30)}, ...
                      "pnm", {}};
  entries(end+1,:) = {"pnm-indexed-colour", @(sz) indexed_args(sz, 40, "double"), "pnm", {}};
  entries(end+1,:) = {"pnm-indexed-bw", @(sz) {uint8(index_image(sz, 2, "runs") - 1), [1 1 1; 0 0 0]}, ...
                      "pnm", {}};
  entries(end+1,:) = {"pnm-grey-uint8", @(sz) {samples(sz, "uint8", "runs")}, "pnm", {}};
  entries(end+1,:) = {"pnm-rgb-uint16", @(sz) {rgb_samples(sz, "uint16", "runs")}, "pnm", {}};

  for cl = {"uint8", "uint16", "double"}
    entries(end+1,:) = {["pam-grey-" cl{1}], @(sz) {samples(sz, cl{1}, "runs")}, "pam", {}};
    entries(end+1,:) = {["pam-rgb-" cl{1}], @(sz) {rgb_samples(sz, cl{1}, "runs")}, "pam", {}};
    entries(end+1,:) = {["pam-grey-alpha-" cl{1}], @(sz) {samples(sz, cl{1}, "runs")}, "pam", ...
                        {"Alpha", "<ALPHA>"}};
    entries(end+1,:) = {["pam-rgb-alpha-" cl{1}], @(sz) {rgb_samples(sz, cl{1}, "runs")}, "pam", ...
                        {"Alpha", "<ALPHA>"}};
  endfor
  entries(end+1,:) = {"pam-logical", @(sz) {samples(sz, "logical", "runs")}, "pam", {}};
  entries(end+1,:) = {"pam-logical-alpha", @(sz) {samples(sz, "logical", "runs")}, "pam", ...
                      {"Alpha", "<ALPHA>"}};
  entries(end+1,:) = {"pam-rgb-uint8-max1000", @(sz) {rgb_samples(sz, "uint8", "runs")}, "pam", ...
                      {"MaxValue", 1000}};
  entries(end+1,:) = {"pam-indexed", @(sz) indexed_args(sz, 20, "double"), "pam", {}};

  ## What the writer refuses.
  entries(end+1,:) = {"refuses-pbm-grey", @(sz) {samples(sz, "uint8", "runs")}, "pbm", {}};
  entries(end+1,:) = {"refuses-pgm-rgb", @(sz) {rgb_samples(sz, "uint8", "runs")}, "pgm", {}};
  entries(end+1,:) = {"refuses-rle-rgb", @(sz) {rgb_samples(sz, "uint8", "runs")}, "bmp", ...
                      {"Compression", "rle"}};
  entries(end+1,:) = {"refuses-ppm-alpha", @(sz) {rgb_samples(sz, "uint8", "runs")}, "ppm", ...
                      {"Alpha", "<ALPHA>"}};
  entries(end+1,:) = {"refuses-max0", @(sz) {samples(sz, "uint8", "runs")}, "pgm", ...
                      {"MaxValue", 0}};
  entries(end+1,:) = {"refuses-max65536", @(sz) {samples(sz, "uint8", "runs")}, "pgm", ...
                      {"MaxValue", 65536}};
  entries(end+1,:) = {"refuses-encoding", @(sz) {samples(sz, "uint8", "runs")}, "pgm", ...
                      {"Encoding", "base64"}};
  entries(end+1,:) = {"refuses-index-beyond", @(sz) {index_image(sz, 5, "runs") + 1, gray(5)}, ...
                      "bmp", {}};
  entries(end+1,:) = {"refuses-alpha-size", @(sz) {rgb_samples(sz, "uint8", "runs")}, "bmp", ...
                      {"Alpha", "<WRONG-ALPHA>"}};

  ## Large images of a few kinds, so that bands of rows are crossed.
  big = {"indexed256", "indexed300", "rgb-uint8", "rgb-alpha-uint8", ...
         "rle-indexed16", "rle-indexed256", "pbm-logical-rawbits", ...
         "pgm-uint16-rawbits-max1000", "ppm-uint16-rawbits", ...
         "pam-rgb-alpha-uint16"};
  for k = 1:rows (entries)
    [tag, make_image, ext, opts] = entries{k,:};
    ## Bits packed into bytes need more widths; the many maxvals fewer.
    if (! isempty (strfind (tag, "-max")))
      sizes = {[5 7], [3 257]};
    elseif (any (regexp (tag, "logical|indexed2|pbm")))
      sizes = [small, {[7 31], [6 32], [9 65], [13 1]}];
    else
      sizes = small;
    endif
    if (any (strcmp (tag, big)))
      sizes{end+1} = large;
    endif
    for s = 1:numel (sizes)
      name = sprintf ("imwrite-%s-%s", tag, size_tag (sizes{s}));
      sz = sizes{s};
      make = @() imwrite_args (make_image, sz, opts);
      cases(end+1) = new_case (name, "imwrite", make, 0, [name "." ext], {});
    endfor
  endfor
endfunction

function args = indexed_args (sz, n, cls)
  args = {index_as(index_image (sz, n, "runs"), cls), colormap_of("levels", n)};
endfunction

## The image's arguments, the file, the options; an alpha plane of the
## image's class where the options ask for one (one of the wrong size where
## they ask for that).
function args = imwrite_args (make_image, sz, opts)
  image_args = make_image (sz);
  at = strcmp (opts, "<ALPHA>");
  if (any (at))
    img = image_args{1};
    if (islogical (img))
      opts(at) = {samples(sz, "logical", "runs")};
    else
      opts(at) = {samples(sz, class (img), "runs")};
    endif
  endif
  opts(strcmp (opts, "<WRONG-ALPHA>")) = {zeros(sz + 1, "uint8")};
  args = [image_args, {"<FILE>"}, opts];
endfunction

## ---------------------------------------------------------------- readers

function cases = reader_cases ()
  cases = struct ("name", {}, "fn", {}, "make", {}, "nout", {}, "file", {},
                  "labels", {});
  ## The files the old build wrote, those made by other tools, and cut
  ## copies of both.
  for d = {"old/w", "ext", "cut"}
    listing = dir (d{1});
    files = sort ({listing(! [listing.isdir]).name});
    for k = 1:numel (files)
      f = [d{1} "/" files{k}];
      tag = [strrep(d{1}, "old/", "") "-" files{k}];
      [~, ~, ext] = fileparts (files{k});
      readers = {};
      switch (lower (ext))
        case {".bmp", ".dib"}
          readers = {"dibread", "dibread2", "imread", "imfinfo"};
        case {".pbm", ".pgm", ".ppm", ".pnm", ".pam"}
          readers = {"anymapread", "anymapread2", "imread", "imfinfo"};
        case {".mtx", ".txt"}
          readers = {"mtxread"};
        case ".raw"
          cases = [cases, bareread_cases(f, tag)];
      endswitch
      ## Of the many files the writers wrote, only those with alpha are read
      ## without it too, and the headers of only some sizes are read alone.
      if (strcmp (d{1}, "old/w"))
        if (isempty (regexp (files{k}, "alpha|pam", "once")))
          readers = setdiff (readers, {"dibread2", "anymapread2"}, "stable");
        endif
        if (isempty (regexp (files{k}, "-(5x7|3x257|1500x1100)", "once")))
          readers = setdiff (readers, {"imfinfo"}, "stable");
        endif
      endif
      if (strcmp (d{1}, "cut"))
        readers = union (readers, {"dibread", "anymapread"});
      endif
      if (strcmp (d{1}, "ext") && any (strcmp ("imread", readers)))
        readers{end+1} = "imread-region";
        if (strncmp (files{k}, "stream", 6))
          readers(end+1:end+2) = {"imread-index2", "imread-all"};
        endif
      endif
      for r = readers
        cases(end+1) = read_case (r{1}, f, tag);
      endfor
    endfor
  endfor
endfunction

function c = read_case (reader, f, tag)
  image_labels = {"img", "map", "alpha"};
  switch (reader)
    case {"dibread", "anymapread"}
      c = new_case ("", reader, @() {f}, 3, "", image_labels);
    case {"dibread2", "anymapread2"}
      c = new_case ("", reader(1:end-1), @() {f}, 2, "", image_labels(1:2));
    case "mtxread"
      c = new_case ("", reader, @() {f}, 2, "", image_labels(1:2));
    case "imread"
      c = new_case ("", reader, @() {f}, 3, "", image_labels);
    case "imread-region"
      c = new_case ("", "imread", @() {f, "PixelRegion", {[2 9], [3 2 40]}}, 3, "",
                    image_labels);
    case "imread-index2"
      c = new_case ("", "imread", @() {f, 2}, 3, "", image_labels);
    case "imread-all"
      c = new_case ("", "imread", @() {f, "Index", "all"}, 3, "", image_labels);
    case "imfinfo"
      c = new_case ("", reader, @() {f}, 1, "", {"info"});
  endswitch
  c.name = [reader "@" tag];
endfunction

## bareread over a file of random bytes: every depth, header sizes, counts
## truncated toward zero, more than the file holds, and refused depths.
function cases = bareread_cases (f, tag)
  params = {0, 1100, 1500, 8; 0, 1100, 1500, 16; 0, 1100, 1500, -16; ...
            5, 700, 333, -16; 3, 333, 701, 16; 1, 3, 7, 8; 2, 5, 9, -16; ...
            0, 2000, 2000, 16; 3, 2.7, 5.9, 8; 0, 0, 7, 8; 0, 7, 0, 16; ...
            0, 4, 4, 12; 1e9, 2, 2, 8; 0, 1, 1, 8};
  cases = struct ("name", {}, "fn", {}, "make", {}, "nout", {}, "file", {},
                  "labels", {});
  for k = 1:rows (params)
    p = params(k,:);
    c = new_case (sprintf ("bareread-%g-%g-%g-%g@%s", p{:}, tag), "bareread",
                  @() [p, {f}], 2, "", {"img", "map"});
    cases(end+1) = c;
  endfor
endfunction

## ----------------------------------------------------------------- inputs

## Writes a binary PNM (magic 4, 5 or 6) or PAM (7) of the samples in IMG
## (R x C x DEPTH, whole numbers), by hand.
function write_netpbm (file, magic, img, maxval, tupltype)
  [r, c, depth] = size (img);
  fid = fopen (file, "wb");
  if (magic == 7)
    fprintf (fid, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n",
             c, r, depth, maxval, tupltype);
  elseif (magic == 4)
    fprintf (fid, "P4\n# made by hand\n%d %d\n", c, r);
  else
    fprintf (fid, "P%d\n%d %d\n%d\n", magic, c, r, maxval);
  endif
  if (magic == 4)
    bits = [img, zeros(r, mod (-c, 8))].';       # one column per row
    fwrite (fid, [128 64 32 16 8 4 2 1] * reshape (bits, 8, []), "uint8");
  elseif (maxval > 255)
    fwrite (fid, permute (img, [3 2 1])(:), "uint16", 0, "ieee-be");
  else
    fwrite (fid, permute (img, [3 2 1])(:), "uint8");
  endif
  fclose (fid);
endfunction

function write_bytes (file, bytes)
  fid = fopen (file, "wb");
  fwrite (fid, bytes, "uint8");
  fclose (fid);
endfunction

function write_text (file, text)
  fid = fopen (file, "wb");
  fwrite (fid, text, "char");
  fclose (fid);
endfunction

## An image of N colours out of the levels of MAXVAL, drawn from a palette.
function img = palette_image (sz, n, maxval, pattern)
  palette = randi_stable ([0 maxval], n, 3);
  idx = index_image (sz, n, pattern);
  img = reshape (palette(idx,:), [sz 3]);
endfunction

function ok = shell (cmd)
  ok = system (cmd) == 0;
  if (! ok)
    fprintf (stderr (), "compare-builds: could not make an input: %s\n", cmd);
  endif
endfunction

## Every input, or with BY_HAND_ONLY those that depend on no other tool
## (whose bytes are then the same on every machine).
function make_inputs (d, by_hand_only)
  rand ("state", 17);
  randn ("state", 17);
  mkdir (d);
  p = @(name) fullfile (d, name);

  ## PNM and PAM by hand.
  write_netpbm (p("ppm16-many.ppm"), 6, randi_stable ([0 65535], 61, 97, 3), 65535);
  write_netpbm (p("ppm16-few.ppm"), 6, palette_image ([48 64], 20, 65535, "runs"), 65535);
  write_netpbm (p("ppm16-large.ppm"), 6, palette_image ([1500 1100], 5000, 65535, "noise"), 65535);
  write_netpbm (p("ppm16-max1000.ppm"), 6, palette_image ([33 40], 300, 1000, "runs"), 1000);
  write_netpbm (p("ppm8-many.ppm"), 6, randi_stable ([0 255], 200, 300, 3), 255);
  write_netpbm (p("ppm8-large.ppm"), 6, randi_stable ([0 255], 1100, 1500, 3), 255);
  write_netpbm (p("ppm8-few.ppm"), 6, palette_image ([57 91], 200, 255, "runs"), 255);
  write_netpbm (p("ppm8-256.ppm"), 6, palette_image ([64 64], 256, 255, "noise"), 255);
  write_netpbm (p("ppm8-16.ppm"), 6, palette_image ([40 77], 16, 255, "runs"), 255);
  write_netpbm (p("ppm8-max7.ppm"), 6, randi_stable ([0 7], 19, 23, 3), 7);
  write_netpbm (p("pgm8.pgm"), 5, randi_stable ([0 255], 45, 67), 255);
  write_netpbm (p("pgm16.pgm"), 5, randi_stable ([0 65535], 45, 67), 65535);
  write_netpbm (p("pgm-max1000.pgm"), 5, randi_stable ([0 1000], 31, 29), 1000);
  write_netpbm (p("pgm-max100-bad.pgm"), 5, [randi_stable([0 100], 3, 5); 0 0 200 0 0], 100);
  for w = [1 7 9 33]
    write_netpbm (p(sprintf ("pbm-w%d.pbm", w)), 4, index_image ([11 w], 2, "runs") - 1, 1);
  endfor
  write_netpbm (p("pbm-bw-runs.pbm"), 4, index_image ([300 800], 2, "runs") - 1, 1);
  write_netpbm (p("pam-rgba8.pam"), 7, randi_stable ([0 255], 21, 34, 4), 255, "RGB_ALPHA");
  write_netpbm (p("pam-rgba16.pam"), 7, randi_stable ([0 65535], 21, 34, 4), 65535, "RGB_ALPHA");
  write_netpbm (p("pam-greya.pam"), 7, randi_stable ([0 255], 13, 17, 2), 255, "GRAYSCALE_ALPHA");
  write_netpbm (p("pam-bwa.pam"), 7, randi_stable ([0 1], 13, 17, 2), 1, "BLACKANDWHITE_ALPHA");
  write_netpbm (p("pam-grey.pam"), 7, randi_stable ([0 300], 13, 17), 300, "GRAYSCALE");
  write_netpbm (p("pam-cmyk.pam"), 7, randi_stable ([0 255], 3, 4, 4), 255, "CMYK");

  ## Several images in one file: alike, and of different kinds.
  write_netpbm (p("a.tmp"), 5, randi_stable ([0 255], 9, 14), 255);
  write_netpbm (p("b.tmp"), 5, randi_stable ([0 255], 9, 14), 255);
  write_netpbm (p("c.tmp"), 6, randi_stable ([0 255], 9, 14, 3), 255);
  shell (sprintf ("cd '%s' && cat a.tmp b.tmp a.tmp > stream-alike.pgm && cat a.tmp c.tmp > stream-mixed.pnm && rm a.tmp b.tmp c.tmp", d));

  if (! by_hand_only)
    make_inputs_by_tools (d);
  endif
  make_refused_inputs (d);
endfunction

## Inputs that netpbm, ImageMagick and Pillow make from those made by hand.
function make_inputs_by_tools (d)
  p = @(name) fullfile (d, name);

  ## Plain (ASCII) versions, by netpbm.
  for f = {"pgm8.pgm", "pgm16.pgm", "ppm8-few.ppm", "ppm16-max1000.ppm", "pbm-w9.pbm", "pbm-w33.pbm"}
    [~, base, ext] = fileparts (f{1});
    shell (sprintf ("pnmtoplainpnm '%s' > '%s'", p(f{1}), p(["plain-" base ext])));
  endfor

  ## Bitmaps by netpbm.
  shell (sprintf ("ppmtobmp -windows -bpp 24 '%s' > '%s' 2>/dev/null", p("ppm8-few.ppm"), p("netpbm-win24.bmp")));
  shell (sprintf ("ppmtobmp -os2 '%s' > '%s' 2>/dev/null", p("ppm8-few.ppm"), p("netpbm-os2-8.bmp")));
  shell (sprintf ("ppmtobmp -windows '%s' > '%s' 2>/dev/null", p("ppm8-16.ppm"), p("netpbm-win4.bmp")));
  shell (sprintf ("ppmtobmp -os2 '%s' > '%s' 2>/dev/null", p("pbm-w33.pbm"), p("netpbm-os2-1.bmp")));
  shell (sprintf ("ppmtobmp -windows '%s' > '%s' 2>/dev/null", p("ppm8-many.ppm"), p("netpbm-win24-many.bmp")));

  ## Bitmaps by ImageMagick: 24-bit of more and fewer than 256 colours,
  ## palettes, RLE8 with long runs, OS/2, 16-bit, 32-bit with alpha.
  im = "/usr/bin/convert";
  if (exist (im, "file"))
    write_netpbm (p("runs.tmp.ppm"), 6, palette_image ([200 900], 12, 255, "runs"), 255);
    conversions = {"ppm8-many.ppm", "BMP3:im-24-many.bmp"; ...
                   "ppm8-large.ppm", "BMP3:im-24-large.bmp"; ...
                   "ppm8-few.ppm", "-type TrueColor BMP3:im-24-few.bmp"; ...
                   "ppm8-few.ppm", "-type Palette BMP3:im-pal8.bmp"; ...
                   "ppm8-few.ppm", "-type Palette -compress RLE BMP3:im-rle8.bmp"; ...
                   "runs.tmp.ppm", "-type Palette -compress RLE BMP3:im-rle8-runs.bmp"; ...
                   "ppm8-16.ppm", "-type Palette BMP3:im-pal4.bmp"; ...
                   "ppm8-few.ppm", "BMP2:im-os2.bmp"; ...
                   "pgm8.pgm", "-type Grayscale BMP3:im-grey.bmp"; ...
                   "pbm-w33.pbm", "BMP3:im-bw.bmp"; ...
                   "ppm8-many.ppm", "-define bmp:subtype=RGB565 BMP:im-565.bmp"; ...
                   "pam-rgba8.pam", "BMP:im-rgba.bmp"; ...
                   "ppm16-many.ppm", "PAM:im-16.pam"; ...
                   "pam-rgba16.pam", "-compress none PPM:im-plain16.ppm"};
    for k = 1:rows (conversions)
      shell (sprintf ("cd '%s' && %s '%s' %s", d, im, conversions{k,:}));
    endfor
    unlink (p("runs.tmp.ppm"));
  else
    fprintf (stderr (), "compare-builds: no ImageMagick; its inputs are left out\n");
  endif

  ## Bitmaps by Pillow.
  py = "/usr/bin/python3";
  if (system ([py " -c 'import PIL' 2>/dev/null"]) == 0)
    script = ["import sys; from PIL import Image; d = sys.argv[1]; ", ...
              "few = Image.open(d + '/ppm8-few.ppm'); ", ...
              "few.save(d + '/pil-24.bmp'); ", ...
              "few.quantize(200).save(d + '/pil-p8.bmp'); ", ...
              "few.quantize(16).save(d + '/pil-p4.bmp'); ", ...
              "few.convert('L').save(d + '/pil-l.bmp'); ", ...
              "few.convert('1').save(d + '/pil-1.bmp'); ", ...
              "few.convert('RGBA').save(d + '/pil-rgba.bmp'); ", ...
              "few.convert('L').save(d + '/pil-l.pgm'); ", ...
              "Image.open(d + '/ppm8-many.ppm').save(d + '/pil-many.ppm')"];
    shell (sprintf ("%s -c \"%s\" '%s'", py, script, d));
  else
    fprintf (stderr (), "compare-builds: no Pillow; its inputs are left out\n");
  endif

endfunction

## Files that readers refuse, raw samples and the text image format.
function make_refused_inputs (d)
  p = @(name) fullfile (d, name);

  ## Files that readers refuse.
  write_bytes (p("empty.bmp"), []);
  write_bytes (p("empty.pgm"), []);
  write_text (p("text.bmp"), "hello, world\n");
  write_text (p("text.ppm"), "hello, world\n");
  write_text (p("max0.ppm"), "P6 2 2 0\n0123456789ab");
  write_text (p("max70000.pgm"), "P5 2 2 70000\n01234567");
  write_text (p("nodims.pgm"), "P5\n# only a comment\n");
  write_text (p("pam-nodepth.pam"), "P7\nWIDTH 2\nHEIGHT 2\nMAXVAL 255\nENDHDR\n0123");
  write_text (p("plain-bad.pgm"), "P2 3 2 10\n1 2 3 4 x 6\n");
  write_text (p("plain-over.pgm"), "P2 3 2 10\n1 2 3 4 11 6\n");
  write_text (p("plain-nul-comment.ppm"), ["P3 #\0a comment\n2 1 255\n1 2 3 4 5 6\n"]);
  header = @(w, h, bpp, comp, offset, colors) [uint8("BM"), typecast(uint32([0 0 offset 40]), "uint8"), ...
             typecast(int32([w h]), "uint8"), typecast(uint16([1 bpp]), "uint8"), ...
             typecast(uint32([comp 0 0 0 colors 0]), "uint8")];
  pal = uint8 ([0 0 0 0 255 255 255 0]);   # black and white
  write_bytes (p("bmp-width0.bmp"), [header(0, 2, 8, 0, 62, 2), pal, zeros(1, 8)]);
  write_bytes (p("bmp-bpp3.bmp"), [header(2, 2, 3, 0, 62, 2), pal, zeros(1, 8)]);
  write_bytes (p("bmp-topdown.bmp"), [header(3, -2, 8, 0, 62, 2), pal, [0 1 0 0 1 0 1 0]]);
  write_bytes (p("bmp-rle8-overrun.bmp"), [header(4, 2, 8, 1, 62, 2), pal, [9 1 0 0 0 1]]);
  write_bytes (p("bmp-rle8-delta.bmp"), [header(4, 3, 8, 1, 62, 2), pal, [2 1 0 2 1 1 2 0 0 0 0 1]]);
  write_bytes (p("bmp-rle4-odd.bmp"), [header(5, 2, 4, 2, 62, 2), pal, [5 16 0 0 0 3 1 16 0 0 0 1]]);
  write_bytes (p("bmp-index-beyond.bmp"), [header(4, 1, 8, 0, 62, 2), pal, [0 1 7 255]]);
  write_bytes (p("bmp-short.bmp"), [header(4, 4, 8, 0, 62, 2), pal, [0 1 1 0]]);

  ## Raw samples for bareread, and a file shorter than asked for.
  write_bytes (p("random.raw"), randi_stable ([0 255], 1, 3400000));
  write_bytes (p("tiny.raw"), [1 2 3 4 5 6 7]);

  ## The text image format, written by hand: numbers in every form scanf
  ## takes, a file that ends early, and one far too short for its header.
  head = @(n) sprintf ("# name: map\n# name: matrix\n# rows: %s\n# columns: 3\n", n);
  body = @(r, c) sprintf ("# name: X\n# name: matrix\n# rows: %s\n# columns: %s\n", r, c);
  write_text (p("mtx-forms.txt"), [head("2"), "0.5 1e-3 -0\n0x1A 1e 7\n", body("3", "4"), ...
              "9 - 5 .5 nan(abc) inf -INF 1e400 4.9e-324 +7 0x 010 12 "]);
  write_text (p("mtx-stops.txt"), [head("1"), "1 2 3\n", body("2", "3"), "4 5 abc 6 7 8"]);
  write_text (p("mtx-counts.txt"), [head("0x2"), "1 2 3 4 5 6\n", body("010", "2"), ...
              num2str(1:16)]);
  write_text (p("mtx-short.txt"), [head("1"), "0.1 0.2 0.3\n", body("2", "2"), "1 2 3"]);
  write_text (p("mtx-huge.txt"), [head("1"), "0 0 0\n", body("20000", "20000"), "1 2 3"]);
  write_text (p("mtx-empty.txt"), "");
  write_text (p("mtx-large.txt"), [head("3"), sprintf("%.17g ", rand(9, 1)), ...
              body("1100", "1500"), sprintf("%.17g\n", randn(1100 * 1500 / 50, 1) * 1e3), ...
              sprintf("%d ", randi_stable(255, 1, 1100 * 1500 - 1100 * 1500 / 50))]);
endfunction

## ------------------------------------------------------------- describing

## One line per leaf of two results that differ.
function lines = differences (a, b, where)
  lines = {};
  if (! strcmp (a.class, b.class) || ! isequal (a.size, b.size))
    lines{end+1} = sprintf ("%s: %s %s in the old build, %s %s in the new", where,
                            a.class, mat2str (a.size), b.class, mat2str (b.size));
    return;
  endif
  if (isfield (a, "digests"))
    bad = find (! strcmp (a.digests, b.digests));
    if (! isempty (bad))
      columns = prod (a.size(2:end));
      lines{end+1} = sprintf ("%s: differs in %d of %d blocks of %d columns, first in columns %d to %d",
                              where, numel (bad), numel (a.digests), a.block,
                              (bad(1) - 1) * a.block + 1, min (bad(1) * a.block, columns));
    endif
    return;
  endif
  if (isfield (a, "bytes"))
    if (isequal (a.bytes, b.bytes))
      return;
    endif
    if (strcmp (a.class, "char"))
      lines{end+1} = sprintf ("%s: \"%s\" in the old build, \"%s\" in the new",
                              where, char (a.bytes'), char (b.bytes'));
      return;
    endif
    n = prod (a.size);
    width = numel (a.bytes) / max (n, 1);
    ea = reshape (a.bytes, width, []);
    eb = reshape (b.bytes, width, []);
    bad = find (any (ea != eb, 1));
    k = bad(1);
    value = @(e) sprintf ("%.17g", double (typecast (e(:,k), value_class (a.class))));
    if (strcmp (value (ea), value (eb)))     # NaNs of other bits
      value = @(e) ["0x" sprintf("%02x", flipud (e(:,k)))];
    endif
    subs = cell (1, numel (a.size));
    [subs{:}] = ind2sub (a.size, k);
    lines{end+1} = sprintf ("%s: %d of %d elements differ, first at (%s): %s in the old build, %s in the new",
                            where, numel (bad), n, strjoin (cellfun (@num2str, subs, "uniformoutput", false), ","),
                            value (ea), value (eb));
    return;
  endif
  if (isfield (a, "fields") && ! isequal (a.fields, b.fields))
    lines{end+1} = sprintf ("%s: fields %s in the old build, %s in the new", where,
                            strjoin (a.fields', ","), strjoin (b.fields', ","));
    return;
  endif
  for i = 1:rows (a.items)
    for j = 1:columns (a.items)
      if (isfield (a, "fields"))
        sub = sprintf ("%s(%d).%s", where, i, a.fields{j});
      else
        sub = sprintf ("%s{%d}", where, i);
      endif
      lines = [lines, differences(a.items{i,j}, b.items{i,j}, sub)];
    endfor
  endfor
endfunction

function cls = value_class (cls)
  if (strcmp (cls, "logical"))
    cls = "uint8";
  endif
endfunction

function describe (old_out, new_out, names_file)
  names = strsplit (strtrim (fileread (names_file)), "\n");
  for k = 1:numel (names)
    a = load (fullfile (old_out, "res", [names{k} ".bin"])).result;
    b = load (fullfile (new_out, "res", [names{k} ".bin"])).result;
    lines = {};
    if (! isequal (a.error, b.error))
      lines{end+1} = sprintf ("error [%s] \"%s\" in the old build, [%s] \"%s\" in the new",
                              a.error{:}, b.error{:});
    endif
    if (! isequal (a.warning, b.warning))
      lines{end+1} = sprintf ("warning [%s] \"%s\" in the old build, [%s] \"%s\" in the new",
                              a.warning{:}, b.warning{:});
    endif
    if (numel (a.outputs) != numel (b.outputs))
      lines{end+1} = sprintf ("%d outputs in the old build, %d in the new",
                              numel (a.outputs), numel (b.outputs));
    else
      for i = 1:numel (a.outputs)
        lines = [lines, differences(a.outputs{i}, b.outputs{i}, a.labels{i})];
      endfor
    endif
    if (isempty (lines))
      lines = {"the results differ"};
    endif
    printf ("%s\t%s\n", names{k}, strjoin (lines, "; "));
  endfor
endfunction

## ------------------------------------------------------------------- main

warning ("off", "backtrace");
args = argv ();
switch (args{1})
  case "inputs"
    make_inputs (args{2}, numel (args) > 2 && strcmp (args{3}, "by-hand"));
  case "write"
    run_cases (writer_cases (), args{2}, str2double (args{3}));
  case "read"
    run_cases (reader_cases (), args{2}, str2double (args{3}));
  case "describe"
    describe (args{2}, args{3}, args{4});
endswitch
