## Decodes every file of the BMP suite with dibread and compares it with
## its reference pictures (raw 16-bit RGBA, little-endian, and the size).
##
## Arguments: SUITE_DIR RGBA_DIR COUNTS_FILE.  A good (g/) file must match a
## reference, pixel for pixel; a bad (b/) one must be refused with
## dibread's message or decoded, never crash; the questionable (q/) ones
## must reach the score below.  Colours are compared where the reference is
## not fully transparent: a transparent pixel has no colour, and dibread
## returns colours only; in the files that documented_reading lists, as
## that says.

1;

function note = note_for (kind)
  if (kind == "q")
    note = "(questionable, not matched) ";
  else
    note = "FAILED ";
  endif
endfunction

addpath (fileparts (mfilename ("fullpath")));   # reference_rgba
args = argv ();
[suite, rgba_dir, counts_file] = args{:};
q_target = 43;

lines = strsplit (strtrim (fileread (fullfile (suite, "expected.tsv"))), "\n");
passed = failed = 0;
q_matched = q_total = 0;
for k = 2:numel (lines)
  fields = strsplit (lines{k}, "\t");
  [file, references] = deal (fields{1}, strsplit (fields{2}, ","));
  kind = file(1);
  try
    [X, map] = dibread (fullfile (suite, file));
    assert (all (X(:) >= 1 & X(:) <= rows (map) & X(:) == fix (X(:))));
    rgb = round (map * 255);
    outcome = "decoded";
  catch err
    outcome = err.message;
  end_try_catch

  matched = false;
  if (strcmp (outcome, "decoded") && ! strcmp (references{1}, "-"))
    for r = references
      ref = reference_rgba (rgba_dir, r{1});
      if (isequal (size (X), size (ref)(1:2)))
        seen = ref(:,:,4) != 0;
        [tolerance, order] = documented_reading (file);
        same = true;
        for c = 1:3
          channel = reshape (rgb(X(:), order(c)), size (X));
          same = (same && all (abs (channel(seen) - ref(:,:,c)(seen))
                               <= tolerance));
        endfor
        matched = matched || same;
      endif
    endfor
  endif

  switch (kind)
    case "g"
      ok = matched;
    case "b"
      ok = (strcmp (outcome, "decoded")
            || strcmp (outcome, "dibread: error reading bitmap"));
    case "q"
      q_total++;
      q_matched += matched;
      ok = true;
  endswitch
  if (kind != "q")
    passed += ok;
    failed += ! ok;
  endif
  if (! ok || (kind == "q" && ! matched))
    printf ("    %-26s %s%s\n", file, note_for (kind), outcome);
  endif
endfor

q_ok = q_matched >= q_target;
printf ("    questionable files matched: %d of %d (target %d)\n",
        q_matched, q_total, q_target);
passed += q_ok;
failed += ! q_ok;
fid = fopen (counts_file, "a");
fprintf (fid, "%d %d 0\n", passed, failed);
fclose (fid);
printf ("  %-28s %3d passed, %d failed\n", "bmpsuite", passed, failed);
