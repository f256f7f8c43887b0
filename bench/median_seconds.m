## Median wall time of RUNS calls of F, after one warm-up call.
function t = median_seconds (f, runs = 5)
  f ();
  times = zeros (1, runs);
  for k = 1:runs
    start = tic ();
    f ();
    times(k) = toc (start);
  endfor
  t = median (times);
endfunction
