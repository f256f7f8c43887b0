## imread, imwrite and imfinfo through the package against Octave's own
## (the handlers imformats held before the package registered its
## formats).

1;

## A second row for NAME, with Pillow and numpy as the peer: ours and the
## floor as measured for the row before (T, M), Pillow's time from
## bench/pillow_peer.py ARGS (the same number of runs).  None for FILE of
## 16-bit samples: Pillow 9.4 reads them as 8-bit RGB, without their low
## bytes, which is not the same work.
function pillow_row (name, t, m, args, file)
  if (strncmp (file.name, "16-bit", 6))
    return;
  endif
  script = fullfile (fileparts (mfilename ("fullpath")), "pillow_peer.py");
  [status, out] = system (sprintf ("/usr/bin/python3 '%s' %s", script, args));
  seconds = NaN;
  if (status == 0)
    seconds = str2double (out);
  endif
  print_row (name, t(1), "Pillow + numpy", seconds, t(3), m(1), NaN, m(3));
endfunction

rasterfns_imformats ("unregister");
builtin = struct ("bmp", imformats ("bmp"), "pgm", imformats ("pgm"),
                  "ppm", imformats ("ppm"));
rasterfns_imformats ("register");

rand ("seed", 42);
files = struct ("name", {"8-bit indexed BMP", "24-bit BMP", "8-bit PGM", ...
                         "8-bit PPM", "16-bit PPM"},
                "ext", {"bmp", "bmp", "pgm", "ppm", "ppm"},
                "path", "");
for k = 1:numel (files)
  files(k).path = [tempname() "." files(k).ext];
endfor
floor_file = [tempname() ".img"];
unwind_protect
  for n = image_sizes ()
    sz = sprintf (" %dx%d, ", n, n);
    runs = runs_for_size (n);
    X = randi (256, n, n);
    dibwrite (files(1).path, rand (256, 3), X, "windows");
    dibwrite (files(2).path, rand (4096, 3), randi (4096, n, n), "windows");
    anymapwrite (files(3).path, repmat ((0:255)' / 255, 1, 3), X);
    anymapwrite (files(4).path, rand (4096, 3), randi (4096, n, n));
    write_ppm16 (files(5).path, randi (65536, n, n, 3) - 1);
    clear X;

    for k = 1:numel (files)
      [f, fmt] = deal (files(k).path, builtin.(files(k).ext));
      [A, amap] = imread (f);
      [B, bmap] = fmt.read (f);
      assert (class (A), class (B));
      assert (A, B);
      if (! isempty (amap))
        assert (amap, bmap);   # Octave's own gives grey files a colormap too
      endif
      clear B;
      [t, m] = report_row (["imread" sz files(k).name], @() imread (f),
                           "Octave's imread", @() fmt.read (f),
                           read_floor (f, A, amap), runs);
      pillow_row (["imread" sz files(k).name], t, m,
                  sprintf ("read '%s' %d", f, runs), files(k));
      clear A;
    endfor
    ## Writing what reading gave, to a second file each.
    for k = 1:numel (files)
      [f, fmt] = deal (files(k).path, builtin.(files(k).ext));
      [A, amap] = imread (f);
      ours = [tempname() "." files(k).ext];
      peer = [tempname() "." files(k).ext];
      unwind_protect
        if (isempty (amap))
          write_ours = @() imwrite (A, ours);
          write_peer = @() fmt.write (A, peer);
        else
          write_ours = @() imwrite (A, amap, ours);
          write_peer = @() fmt.write (A, amap, peer);
        endif
        write_ours ();
        [B, bmap] = imread (ours);
        assert (B, A);
        assert (bmap, amap);
        clear B;
        system ("sync");
        [t, m] = report_row (["imwrite" sz files(k).name], write_ours,
                             "Octave's imwrite", write_peer,
                             write_floor (floor_file, ours, A, amap), runs);
        pillow_row (["imwrite" sz files(k).name], t, m,
                    sprintf ("write '%s' %d '%s'", f, runs, peer), files(k));
      unwind_protect_cleanup
        for name = {ours, peer}
          if (exist (name{1}, "file"))
            unlink (name{1});
          endif
        endfor
      end_unwind_protect
      clear A;
    endfor
    for k = [2 5]
      [f, fmt] = deal (files(k).path, builtin.(files(k).ext));
      report_row (["imfinfo" sz files(k).name], @() imfinfo (f),
                  "Octave's imfinfo", @() fmt.info (f),
                  @() bench_floor ("head", f), runs);
    endfor
  endfor
unwind_protect_cleanup
  for name = {files.path, floor_file}
    if (exist (name{1}, "file"))
      unlink (name{1});
    endif
  endfor
end_unwind_protect
