## anymapwrite, anymapread and postwrite against Octave's imwrite and
## imread, and netpbm's pnmtops, on the same 4096 x 4096 image with 256
## colours.

1;

## EPS is not among imwrite's formats: it warns (without an identifier to
## turn off) and writes it all the same.
function write_eps_with_imwrite (X, map, eps)
  evalc ("imwrite (uint8 (X - 1), map, eps);");
endfunction

function write_eps_with_pnmtops (ppm, eps)
  status = system (sprintf ("pnmtops -psfilter -ascii85 -nocenter -equalpixels '%s' > '%s' 2>/dev/null",
                            ppm, eps));
  assert (status, 0);
endfunction

rasterfns_imformats ("unregister");   # the peer is Octave's own imread
rand ("seed", 42);
map = rand (256, 3);
X = randi (256, 4096, 4096);
ours = [tempname() ".ppm"];
peer = [tempname() ".ppm"];
eps_ours = [tempname() ".eps"];
eps_peer = [tempname() ".eps"];
unwind_protect
  report_row ("anymapwrite 4096x4096 PPM", @() anymapwrite (ours, map, X),
              "imwrite (uint8 (X - 1), map)",
              @() imwrite (uint8 (X - 1), map, peer), 3);
  [X1, map1] = anymapread (ours);
  assert (map1(X1,:), round (map(X,:) * 255) / 255);
  assert (double (imread (ours)), reshape (round (map(X,:) * 255), [size(X) 3]));
  report_row ("anymapread 4096x4096 PPM", @() anymapread (ours),
              "imread", @() imread (ours), 3);

  report_row ("postwrite 4096x4096", @() postwrite (eps_ours, map, X),
              "imwrite (..., \"x.eps\")",
              @() write_eps_with_imwrite (X, map, eps_peer), 3);
  report_row ("postwrite 4096x4096", @() postwrite (eps_ours, map, X),
              "pnmtops -psfilter -ascii85",
              @() write_eps_with_pnmtops (ours, eps_peer), 3);
  printf ("%-28s %9.1f MB  (%.2f bytes per pixel)\n", "  postwrite file size",
          stat (eps_ours).size / 1e6, stat (eps_ours).size / numel (X));
unwind_protect_cleanup
  unlink (ours);
  unlink (peer);
  unlink (eps_ours);
  unlink (eps_peer);
end_unwind_protect
