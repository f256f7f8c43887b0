## mtxwrite and mtxread against Octave's dlmwrite and dlmread of the same
## image (indices of a 256-row colormap).

rand ("seed", 42);
map = rand (256, 3);
ours = [tempname() ".img"];
peer = [tempname() ".txt"];
floor_file = [tempname() ".img"];
unwind_protect
  for n = image_sizes ()
    img = randi (256, n, n);
    system ("sync");
    report_row (sprintf ("mtxwrite %dx%d, 256 colors", n, n),
                @() mtxwrite (ours, map, img),
                "dlmwrite", @() dlmwrite (peer, img, " "),
                @() bench_floor ("mtxwrite", floor_file, map, img),
                runs_for_size (n));
    [img1, map1] = mtxread (ours);
    assert (img1, img);
    assert (map1, round (map * 1e5) / 1e5, 1e-12);
    assert (dlmread (peer), img);
    [img2, map2] = bench_floor ("mtxread", ours, rows (map), n, n);
    assert (img2, img.');   # the floor keeps the file's order
    assert (map2, map1);
    clear img1 img2;
    report_row (sprintf ("mtxread %dx%d, 256 colors", n, n), @() mtxread (ours),
                "dlmread", @() dlmread (peer),
                @() bench_floor ("mtxread", ours, rows (map), n, n),
                runs_for_size (n));
  endfor
unwind_protect_cleanup
  for name = {ours, peer, floor_file}
    if (exist (name{1}, "file"))
      unlink (name{1});
    endif
  endfor
end_unwind_protect
