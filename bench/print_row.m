## Prints one row of the table, or its header when called without
## arguments: times in milliseconds, the speed-up (peer / ours), ours
## against the floor, and the memory each call adds at its peak.  Fields
## are at least two spaces apart, which bench/markdown relies on; a row
## without a floor (NaN) shows "-" for it.
function print_row (name, t_ours, peer_name, t_peer, t_floor,
                    m_ours, m_peer, m_floor)
  format = "%-38s  %11s  %-30s  %11s  %11s  %8s  %10s  %12s  %12s  %12s\n";
  if (nargin == 0)
    printf (format, "benchmark", "ours", "peer", "peer time", "floor",
            "speed-up", "ours/floor", "ours peak", "peer peak", "floor peak");
    return;
  endif
  printf (format, name, ms (t_ours), peer_name, ms (t_peer), ms (t_floor),
          times (t_peer / t_ours), times (t_ours / t_floor), mib (m_ours),
          mib (m_peer), mib (m_floor));
  fflush (stdout);
endfunction

## Three significant digits, or at least one decimal.
function s = significant (x)
  if (x >= 100)
    s = sprintf ("%.0f", x);
  elseif (x >= 10)
    s = sprintf ("%.1f", x);
  elseif (x >= 1)
    s = sprintf ("%.2f", x);
  else
    s = sprintf ("%.3f", x);
  endif
endfunction

function s = ms (seconds)
  if (isnan (seconds))
    s = "-";
  else
    s = [significant(1000 * seconds) " ms"];
  endif
endfunction

function s = times (ratio)
  if (isnan (ratio))
    s = "-";
  else
    s = [significant(ratio) "x"];
  endif
endfunction

function s = mib (m)
  if (isnan (m))
    s = "-";
  else
    s = sprintf ("%.1f MiB", m);
  endif
endfunction
