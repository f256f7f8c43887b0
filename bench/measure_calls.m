## Median wall time and peak memory of each function in FS (a cell array),
## over RUNS calls of each, after one warm-up call of each.  The calls go
## round in turn, and which one goes first moves on every round, so that
## changes in the machine's load during the row, and whatever one call
## leaves behind for the next, fall on all alike.
##
## A call's peak is the high-water mark of the resident set during the call
## less the resident set before it (Linux resets the mark when 5 is written
## to clear_refs); the largest of the runs is kept.  The result of a call is
## dropped before the next one starts, so that no call is timed freeing
## another's.
function [seconds, peak_mib] = measure_calls (fs, runs)
  n = numel (fs);
  for j = 1:n
    fs{j} ();
    ans = [];
  endfor
  times = zeros (runs, n);
  peaks = zeros (runs, n);
  for k = 1:runs
    for j = circshift (1:n, 1 - k)
      ans = [];
      reset_peak ();
      before = status_kib ("VmRSS");
      start = tic ();
      fs{j} ();
      times(k, j) = toc (start);
      peaks(k, j) = status_kib ("VmHWM") - before;
    endfor
  endfor
  seconds = median (times, 1);
  peak_mib = max (peaks, [], 1) / 1024;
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
