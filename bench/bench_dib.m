## dibwrite and dibread against Octave's imwrite and imread of the same
## 4096 x 4096 image with 256 colours.

1;

function [X, map] = read_with_imread (file)
  [X, map] = imread (file);
  X = double (X) + 1;
endfunction

rasterfns_imformats ("unregister");   # the peer is Octave's own imread
rand ("seed", 42);
map = rand (256, 3);
X = randi (256, 4096, 4096);
ours = [tempname() ".bmp"];
peer = [tempname() ".bmp"];
unwind_protect
  report_row ("dibwrite 4096x4096, 256 colors",
              @() dibwrite (ours, map, X, "windows"),
              "imwrite (uint8 (X - 1), map)",
              @() imwrite (uint8 (X - 1), map, peer), 3);
  [X1, map1] = dibread (ours);
  [X2, map2] = read_with_imread (ours);
  assert (X1, X);
  assert (X2, X);
  assert (map1, map2, 1e-15);
  report_row ("dibread 4096x4096, 256 colors", @() dibread (ours),
              "imread, double (X) + 1", @() read_with_imread (ours), 3);
unwind_protect_cleanup
  unlink (ours);
  unlink (peer);
end_unwind_protect
