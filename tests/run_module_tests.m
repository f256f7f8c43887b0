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
  ## test () reports into a log, shown only when something failed.
  log_name = [tempname() ".log"];
  log_fid = fopen (log_name, "w");
  [n, nmax, nxfail, nbug, nskip, nrtskip] = test (sources{k}, "quiet", log_fid);
  fclose (log_fid);
  nfail = nmax - n - nxfail - nbug;
  if (nfail > 0)
    printf ("%s", fileread (log_name));
  endif
  unlink (log_name);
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
