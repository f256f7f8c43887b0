## Median wall time and peak memory of each function in FS (a cell array),
## over RUNS calls of each, after one warm-up call of each.  The calls go
## round in turn, and which one goes first moves on every round, so that
## changes in the machine's load during the row, and whatever one call
## leaves behind for the next, fall on all alike.  A warm-up call of a
## second or more counts as the first run: what it does once (loading code,
## reading a file into the page cache) is small beside the call, and the
## median leaves it out anyway.
##
## A call's peak is the high-water mark of the resident set during the call
## less the resident set before it (Linux resets the mark when 5 is written
## to clear_refs); the largest of the runs is kept.  The result of a call is
## dropped before the next one starts, so that no call is timed freeing
## another's.
function [seconds, peak_mib] = measure_calls (fs, runs)
  n = numel (fs);
  times = NaN (runs, n);
  peaks = NaN (runs, n);
  for j = 1:n
    [t, peak] = measure_call (fs{j});
    if (t >= 1)
      times(1, j) = t;
      peaks(1, j) = peak;
    endif
  endfor
  for k = 1:runs
    for j = circshift (1:n, 1 - k)
      if (isnan (times(k, j)))
        [times(k, j), peaks(k, j)] = measure_call (fs{j});
      endif
    endfor
  endfor
  seconds = median (times, 1);
  peak_mib = max (peaks, [], 1) / 1024;
endfunction

function [seconds, peak_kib] = measure_call (f)
  reset_peak ();
  before = status_kib ("VmRSS");
  start = tic ();
  f ();
  seconds = toc (start);
  peak_kib = status_kib ("VmHWM") - before;
endfunction

function reset_peak ()
  fid = fopen ("/proc/self/clear_refs", "w");
  fputs (fid, "5");
  fclose (fid);
endfunction

function kib = status_kib (field)
  text = fileread ("/proc/self/status");
  kib = str2double (regexp (text, [field ":\\s*(\\d+)"], "tokens", "once"){1});
endfunction
