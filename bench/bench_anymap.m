## anymapwrite, anymapread and postwrite against Octave's imwrite and
## imread, and netpbm's pnmtops: a PPM of 256 colours, a PGM of 256 greys,
## a 16-bit PPM of 65536 colours, and one of a colour per pixel.

1;

## EPS is not among imwrite's formats: it warns (without an identifier to
## turn off) and writes it all the same.
function write_eps_with_imwrite (X, map, eps)
  evalc ("imwrite (uint8 (X - 1), map, eps);");
endfunction

## The Fibonacci number nearest to X.
function f = fibonacci_near (x)
  [f, next] = deal (1, 2);
  while (next < x)
    [f, next] = deal (next, f + next);
  endwhile
  if (next - x < x - f)
    f = next;
  endif
endfunction

function write_eps_with_pnmtops (ppm, eps)
  status = system (sprintf ("pnmtops -psfilter -ascii85 -nocenter -equalpixels '%s' > '%s' 2>/dev/null",
                            ppm, eps));
  assert (status, 0);
endfunction

rasterfns_imformats ("unregister");   # the peer is Octave's own imread
rand ("seed", 42);
map = rand (256, 3);
grey = repmat ((0:255)' / 255, 1, 3);
ours = [tempname() ".ppm"];
peer = [tempname() ".ppm"];
ours_pgm = [tempname() ".pgm"];
peer_pgm = [tempname() ".pgm"];
ppm16 = [tempname() ".ppm"];
ppm16_random = [tempname() ".ppm"];
eps_ours = [tempname() ".eps"];
eps_peer = [tempname() ".eps"];
floor_file = [tempname() ".ppm"];
unwind_protect
  for n = image_sizes ()
    sz = sprintf ("%dx%d", n, n);
    runs = runs_for_size (n);
    X = randi (256, n, n);

    anymapwrite (ours, map, X);
    system ("sync");
    report_row (["anymapwrite " sz " PPM"], @() anymapwrite (ours, map, X),
                "imwrite (uint8 (X - 1), map)",
                @() imwrite (uint8 (X - 1), map, peer),
                write_floor (floor_file, ours, X, map), runs);
    [X1, map1] = anymapread (ours);
    assert (map1(X1,:), round (map(X,:) * 255) / 255);
    assert (double (imread (ours)), reshape (round (map(X,:) * 255), [size(X) 3]));
    report_row (["anymapread " sz " PPM"], @() anymapread (ours),
                "imread", @() imread (ours), read_floor (ours, X1, map1), runs);

    anymapwrite (ours_pgm, grey, X);
    system ("sync");
    report_row (["anymapwrite " sz " PGM"], @() anymapwrite (ours_pgm, grey, X),
                "imwrite (uint8 (X - 1))",
                @() imwrite (uint8 (X - 1), peer_pgm),
                write_floor (floor_file, ours_pgm, X, grey), runs);
    [X1, map1] = anymapread (ours_pgm);
    assert (X1, X);
    assert (map1, grey);
    assert (imread (ours_pgm), imread (peer_pgm));
    report_row (["anymapread " sz " PGM"], @() anymapread (ours_pgm),
                "imread", @() imread (ours_pgm), read_floor (ours_pgm, X1, map1),
                runs);

    colors16 = randi (65536, 65536, 3) - 1;
    write_ppm16 (ppm16, reshape (colors16(randi (65536, n, n),:), n, n, 3));
    clear colors16;
    [X1, map1] = anymapread (ppm16);
    rgb = imread (ppm16);
    assert (class (rgb), "uint16");
    assert (map1(X1(:),:) * 65535, reshape (double (rgb), [], 3));
    clear rgb;
    report_row (["anymapread " sz " 16-bit PPM"], @() anymapread (ppm16),
                "imread (RGB)", @() imread (ppm16), read_floor (ppm16, X1, map1),
                runs);
    clear X1 map1;

    ## A colour per pixel, each at a random place: the colormap is three
    ## times the size of the pixels' matrix.  (At 8192 x 8192 the colormap
    ## alone would take 1.5 GiB.)
    if (n <= 4096)
      i = randperm (n * n)' - 1;
      write_ppm16 (ppm16, reshape ([mod(i, 65536), floor(i / 65536) * 257, ...
                                    65535 - mod(7 * i, 65536)], n, n, 3));
      clear i;
      [X1, map1] = anymapread (ppm16);
      assert (rows (map1), n * n);
      rgb = imread (ppm16);
      assert (map1(X1(:),:) * 65535, reshape (double (rgb), [], 3));
      clear rgb;
      report_row (["anymapread " sz " 16-bit PPM, a colour per pixel"],
                  @() anymapread (ppm16), "imread (RGB)", @() imread (ppm16),
                  read_floor (ppm16, X1, map1), runs);
      clear X1 map1;

      ## Colours chosen against a hash of fixed multiplier: j * d, in the
      ## file's order, for a Fibonacci d near 2^48 / pixels; beside as many
      ## random colours.
      d = fibonacci_near (2^48 / n^2);
      k = (0:n*n-1)' * d;
      write_ppm16 (ppm16, permute (reshape ([floor(k / 2^32), ...
                                             mod(floor (k / 2^16), 2^16), ...
                                             mod(k, 2^16)], n, n, 3), [2 1 3]));
      clear k;
      write_ppm16 (ppm16_random, reshape (randi (65536, n * n, 3) - 1, n, n, 3));
      [X1, map1] = anymapread (ppm16);
      assert (rows (map1), n * n);
      report_row (["anymapread " sz " 16-bit PPM, crafted colours"],
                  @() anymapread (ppm16), "the same, random colours",
                  @() anymapread (ppm16_random), read_floor (ppm16, X1, map1),
                  runs);
      clear X1 map1;
    endif

    postwrite (eps_ours, map, X);
    eps_floor = write_floor (floor_file, eps_ours, X, map);
    system ("sync");
    report_row (["postwrite " sz], @() postwrite (eps_ours, map, X),
                "imwrite (..., \"x.eps\")",
                @() write_eps_with_imwrite (X, map, eps_peer), eps_floor, runs);
    system ("sync");
    report_row (["postwrite " sz], @() postwrite (eps_ours, map, X),
                "pnmtops -psfilter -ascii85",
                @() write_eps_with_pnmtops (ours, eps_peer), eps_floor, runs);
    printf ("%-38s  %9.1f MB  (%.2f bytes per pixel)\n", "  postwrite file size",
            stat (eps_ours).size / 1e6, stat (eps_ours).size / numel (X));
  endfor
unwind_protect_cleanup
  for name = {ours, peer, ours_pgm, peer_pgm, ppm16, ppm16_random, eps_ours, eps_peer, floor_file}
    if (exist (name{1}, "file"))
      unlink (name{1});
    endif
  endfor
end_unwind_protect
