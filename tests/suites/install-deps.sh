# scripts/install-deps: each purpose's packages, refusals, what it installs.
# The installing runs use stand-ins for dpkg-query, apt-get and clang on a
# PATH of their own, so nothing is installed on this machine.
set -u
. "$TOP/tests/lib.sh"

deps=$TOP/scripts/install-deps
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- Refusals: a message on standard error, status 2, nothing listed.
refusals=(
  "bogus|unknown purpose \"bogus\""
  "--list bogus|unknown purpose \"bogus\""
  "--list|usage:"
  "--list demo check|usage:"
  "demo check|usage:"
)
for case in "${refusals[@]}"; do
  args=${case%%|*}
  message=${case#*|}
  bash "$deps" $args > "$work/out" 2> "$work/err"
  check "install-deps $args: status" 2 "$?"
  check "install-deps $args: nothing on standard output" "" "$(cat "$work/out")"
  check_true "install-deps $args: says $message" grep -qF -- "$message" "$work/err"
done

# --- What each purpose lists.
listed () { bash "$deps" --list "$1" 2> /dev/null; }
# (Names are basic regular expressions: g++ stands for itself.)
has () { listed "$1" | grep -qx -- "$2"; }
lacks () { ! has "$@"; }
runtime='libclang-rt-[0-9][0-9]*-dev'

check "build: only Octave's development files, CMake, a compiler, libjpeg and libpng" \
  "cmake g++ libjpeg62-turbo-dev libpng-dev make octave-dev" "$(listed build | sort | tr '\n' ' ' | sed 's/ $//')"

# purpose|must list (regular expressions)|must not list
lists=(
  "demo|octave octave-dev cmake make g++ ghostscript gnuplot-nox|libgtest-dev clang $runtime hyperfine netpbm imagemagick python3-pil"
  "check|octave octave-dev cmake make g++ libgtest-dev clang $runtime netpbm imagemagick ghostscript python3 python3-pil|gnuplot-nox hyperfine bc time"
  "fuzz|clang $runtime octave-dev make libjpeg62-turbo-dev libpng-dev|cmake libgtest-dev netpbm"
  "bench|octave octave-dev cmake make g++ netpbm python3 bc time libstb-dev python3-pil python3-numpy|libgtest-dev clang $runtime gnuplot-nox"
)
for case in "${lists[@]}"; do
  IFS='|' read -r purpose wanted unwanted <<< "$case"
  for name in $wanted; do
    check_true "$purpose lists $name" has "$purpose" "$name"
  done
  for name in $unwanted; do
    check_true "$purpose does not list $name" lacks "$purpose" "$name"
  done
done

for purpose in build demo check fuzz bench all; do
  check "$purpose lists each package once" "" "$(listed "$purpose" | sort | uniq -d)"
done
check "all is every purpose together" \
  "$(for p in build demo check fuzz bench; do listed "$p"; done | sort -u)" \
  "$(listed all | sort)"

# --- The stand-ins.  dpkg-query calls installed what $work/installed names;
# apt-get logs its calls and installs, and installing clang puts a clang of
# version $CLANG_VERSION on the PATH; apt-cache says which clang apt would
# install.  The PATH holds only these and the tools the script uses.
bin=$work/bin
mkdir "$bin"
for tool in awk sed head cut grep id cat chmod; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
cat > "$bin/dpkg-query" << 'STUB'
#!/bin/bash
name=${!#}
grep -qxF -- "$name" "$INSTALLED" && printf installed
STUB
cat > "$bin/apt-get" << 'STUB'
#!/bin/bash
echo "apt-get $*" >> "$APT_LOG"
[ "$1" = install ] || exit 0
for name in "${@:4}"; do
  echo "$name" >> "$INSTALLED"
  if [ "$name" = clang ]; then
    printf '#!/bin/bash\necho %s\n' "$CLANG_VERSION" > "$STUB_BIN/clang"
    chmod +x "$STUB_BIN/clang"
  fi
done
STUB
cat > "$bin/apt-cache" << 'STUB'
#!/bin/bash
[ "$*" = "depends clang" ] && printf 'clang\n  Depends: clang-%s\n' "${CLANG_VERSION%%.*}"
STUB
cat > "$bin/sudo" << 'STUB'
#!/bin/bash
exec "$@"
STUB
chmod +x "$bin"/*
export INSTALLED=$work/installed APT_LOG=$work/apt.log STUB_BIN=$bin

# stubbed INSTALLED... -- ARGS: runs install-deps ARGS with those packages
# installed and no clang unless named; leaves out, status and apt (the
# apt-get calls, one a line).
stubbed () {
  : > "$INSTALLED"
  while [ "$1" != -- ]; do echo "$1" >> "$INSTALLED"; shift; done
  shift
  : > "$APT_LOG"
  rm -f "$bin/clang"
  if grep -qx clang "$INSTALLED"; then
    printf '#!/bin/bash\necho %s\n' "$CLANG_VERSION" > "$bin/clang"
    chmod +x "$bin/clang"
  fi
  out=$(PATH=$bin /bin/bash "$deps" "$@" 2>&1)
  status=$?
  apt=$(cat "$APT_LOG")
}

# The clang runtime is that of the installed clang's major version, or,
# before clang is there, of the clang apt would install.
export CLANG_VERSION=19.1.7
stubbed clang -- --list fuzz
check "runtime of the installed clang" $'clang\nlibclang-rt-19-dev' "$(head -n 2 <<< "$out")"
export CLANG_VERSION=18
stubbed -- --list fuzz
check "runtime of the clang apt would install" $'clang\nlibclang-rt-18-dev' "$(head -n 2 <<< "$out")"

# Installing: only the purpose's missing packages, in one apt-get install,
# after one update; the runtime after clang, of the clang just installed.
for purpose in build demo check bench; do
  stubbed -- "$purpose"
  want=$(listed "$purpose" | grep -vx "$runtime" | tr '\n' ' ' | sed 's/ $//')
  expected="apt-get update -qq
apt-get install -y -qq $want"
  [ "$purpose" = check ] && expected+="
apt-get install -y -qq libclang-rt-18-dev"
  check "$purpose on a bare machine: status" 0 "$status"
  check "$purpose on a bare machine installs its packages alone" "$expected" "$apt"
done
export CLANG_VERSION=17.0.6
stubbed -- fuzz
check "fuzz: clang and the rest, then the runtime of that clang" \
  $'apt-get update -qq\napt-get install -y -qq clang octave-dev make libjpeg62-turbo-dev libpng-dev\napt-get install -y -qq libclang-rt-17-dev' "$apt"
stubbed octave-dev make -- build
check "build: only what is missing" $'apt-get update -qq\napt-get install -y -qq cmake g++ libjpeg62-turbo-dev libpng-dev' "$apt"
stubbed $(listed all | sed "s/^$runtime\$/libclang-rt-17-dev/") -- all
check "all installed: silent, no apt-get" "0||" "$status|$out|$apt"

# --- Each make target installs its own purpose's packages, and a plain
# make (or make dist) none.  (make -n prints the commands, runs none.)
for case in "demo|demo" "check|check" "bench|bench" "fuzz|fuzz" "deps|all" "all|" "build|" "dist|"; do
  target=${case%%|*}
  purpose=${case#*|}
  calls=$(make -n -C "$TOP" BUILD_DIR="$work/build" "$target" 2> /dev/null \
            | grep 'install-deps' | sed 's/^@//')
  check "make $target installs ${purpose:-nothing}" \
    "${purpose:+scripts/install-deps $purpose}" "$calls"
done

finish install-deps
