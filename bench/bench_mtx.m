## mtxwrite and mtxread against Octave's dlmwrite and dlmread of the same
## 2048 x 2048 image (indices of a 256-row colormap).

rand ("seed", 42);
rows = 2048;
cols = 2048;
map = rand (256, 3);
img = randi (256, rows, cols);
ours = [tempname() ".img"];
peer = [tempname() ".txt"];
unwind_protect
  report_row ("mtxwrite 2048x2048, 256 colors", @() mtxwrite (ours, map, img),
              "dlmwrite", @() dlmwrite (peer, img, " "), 3);
  assert (mtxread (ours), img);
  assert (dlmread (peer), img);
  report_row ("mtxread 2048x2048, 256 colors", @() mtxread (ours),
              "dlmread", @() dlmread (peer), 3);
unwind_protect_cleanup
  unlink (ours);
  unlink (peer);
end_unwind_protect
