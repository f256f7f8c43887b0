## Measures one benchmark row, ours against the peer and the floor on the
## same data, and prints it (print_row).  FLOOR is [] for a row that has
## none.  T and M are the times and peaks of ours, the peer and the floor.
function [t, m] = report_row (name, ours, peer_name, peer, floor, runs)
  if (isempty (floor))
    [t, m] = measure_calls ({ours, peer}, runs);
    t(3) = m(3) = NaN;
  else
    [t, m] = measure_calls ({ours, peer, floor}, runs);
  endif
  print_row (name, t(1), peer_name, t(2), t(3), m(1), m(2), m(3));
endfunction
