## Runs the %!test blocks of every module given on the command line (its
## source file, or its name for an installed package's tests), against the
## modules on the load path, or those of the package named by the
## environment variable RUN_TESTS_PACKAGE.  Octave's test () keeps going after
## a failure when asked for its counts; this prints them per module and
## writes the totals to the file named by the first argument.

if (! isempty (getenv ("RUN_TESTS_PACKAGE")))
  pkg ("load", getenv ("RUN_TESTS_PACKAGE"));
endif

args = argv ();
counts_file = args{1};
sources = args(2:end);

passed = failed = skipped = 0;
for k = 1:numel (sources)
  [~, name] = fileparts (sources{k});
  [n, nmax, nxfail, nbug, nskip, nrtskip] = test (sources{k}, "quiet", stdout);
  nfail = nmax - n - nxfail - nbug;
  passed += n;
  failed += nfail;
  skipped += nskip + nrtskip;
  note = "";
  if (nskip + nrtskip > 0)
    note = sprintf (", %d skipped", nskip + nrtskip);
  endif
  printf ("  %-14s %3d passed, %d failed%s\n", name, n, nfail, note);
endfor

fid = fopen (counts_file, "a");
fprintf (fid, "%d %d %d\n", passed, failed, skipped);
fclose (fid);
