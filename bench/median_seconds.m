## Median wall times of RUNS calls each of OURS and PEER, after one warm-up
## call of each.  The calls alternate, and which of the two goes first swaps
## every round, so that changes in the machine's load during the row, and
## whatever one call leaves behind for the next, fall on both alike.
function [t_ours, t_peer] = median_seconds (ours, peer, runs = 5)
  ours ();
  peer ();
  f = {ours, peer};
  times = zeros (runs, 2);
  for k = 1:runs
    if (mod (k, 2))
      order = [1 2];
    else
      order = [2 1];
    endif
    for j = order
      start = tic ();
      f{j} ();
      times(k, j) = toc (start);
    endfor
  endfor
  t_ours = median (times(:, 1));
  t_peer = median (times(:, 2));
endfunction
