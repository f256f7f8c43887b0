## Measures one benchmark row, ours against the peer on the same data, and
## prints it: times, speed-up, and the memory each call adds at its peak.
function report_row (name, ours, peer_name, peer, runs = 5)
  [t_ours, t_peer] = median_seconds (ours, peer, runs);
  m_ours = peak_mib (ours);
  m_peer = peak_mib (peer);
  printf ("%-28s %9.1f ms  %-34s %9.1f ms  %6.1fx  %8.1f MiB %8.1f MiB\n",
          name, 1000 * t_ours, peer_name, 1000 * t_peer, t_peer / t_ours,
          m_ours, m_peer);
  fflush (stdout);
endfunction
