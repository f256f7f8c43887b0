## What a second thread gains: each call that shares its work on a large
## image (the turn into column-major order, the colour indices) against
## the same call held to one processor, on 4096 x 4096 images and larger.

1;

autoload ("bench_on_one_processor", file_in_loadpath ("bench_floor.oct"));

rand ("seed", 42);
files = struct ("name", {"8-bit PGM", "8-bit PPM", "256-colour BMP", ...
                         "24-bit BMP", "16-bit PPM"},
                "ext", {"pgm", "ppm", "bmp", "bmp", "ppm"}, "path", "");
for k = 1:numel (files)
  files(k).path = [tempname() "." files(k).ext];
endfor
unwind_protect
  for n = image_sizes ()(image_sizes () >= 4096)
    sz = sprintf (" %dx%d, ", n, n);
    runs = runs_for_size (n);
    X = randi (256, n, n);
    anymapwrite (files(1).path, repmat ((0:255)' / 255, 1, 3), X);
    anymapwrite (files(2).path, rand (256, 3), X);
    dibwrite (files(3).path, rand (256, 3), X, "windows");
    dibwrite (files(4).path, rand (4096, 3), randi (4096, n, n), "windows");
    write_ppm16 (files(5).path, reshape ((randi (65536, 65536, 3) - 1)(randi (65536, n, n),:), n, n, 3));
    clear X;
    for k = 1:numel (files)
      f = files(k).path;
      [A, amap] = imread (f);
      report_row (["imread" sz files(k).name], @() imread (f),
                  "one processor", @() bench_on_one_processor (@() imread (f)),
                  read_floor (f, A, amap), runs);
      clear A;
      if (strcmp (files(k).ext, "bmp"))
        [name, read] = deal ("dibread", @dibread);
      else
        [name, read] = deal ("anymapread", @anymapread);
      endif
      [X, map] = read (f);
      report_row ([name sz files(k).name], @() read (f), "one processor",
                  @() bench_on_one_processor (@() read (f)),
                  read_floor (f, X, map), runs);
      clear X map;
    endfor
  endfor
unwind_protect_cleanup
  for name = {files.path}
    if (exist (name{1}, "file"))
      unlink (name{1});
    endif
  endfor
end_unwind_protect
