## Memory that a call of F adds at its peak, in MiB: the high-water mark of
## the resident set during the call less the resident set before it.  Linux
## resets the high-water mark when 5 is written to clear_refs.
function mib = peak_mib (f)
  fid = fopen ("/proc/self/clear_refs", "w");
  fputs (fid, "5");
  fclose (fid);
  before = status_kib ("VmRSS");
  f ();
  mib = (status_kib ("VmHWM") - before) / 1024;
endfunction

function kib = status_kib (field)
  text = fileread ("/proc/self/status");
  kib = str2double (regexp (text, [field ":\\s*(\\d+)"], "tokens", "once"){1});
endfunction
