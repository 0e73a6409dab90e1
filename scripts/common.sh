# Shared by scripts/run and scripts/test (sourced, not run on its own).

PELLICOR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# What building and running the tool needs (scripts/run).
PELLICOR_BUILD_PACKAGES=(cmake g++ ninja-build)

# What the tests, the benchmarks, the fuzzers and the linters need besides
# (scripts/test and CI): GoogleTest, the benchmark library, clang with its
# fuzzing runtime and linters, the ip command and Python for the end-to-end
# tests.
PELLICOR_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev clang
                        libclang-rt-14-dev clang-format clang-tidy iproute2
                        python3)

# pellicor_install_packages PACKAGE...: installs those that are missing; a
# machine that has them all is left alone (no package index update, no
# output).
pellicor_install_packages() {
  command -v dpkg-query >/dev/null 2>&1 || return 0
  local missing=() package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
        grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "pellicor: missing packages: ${missing[*]}" >&2
    echo "Install them as root: apt-get update && apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "Installing ${missing[*]} ..." >&2
  local log
  log="$(mktemp)"
  if ! { apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
           --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "pellicor: package installation failed" >&2
    return 1
  fi
  rm -f "$log"
}

# pellicor_build DIR TARGET [CMAKE_ARGS...]: configures DIR (Ninja when
# present) and builds TARGET ("all" for everything), with as many jobs at
# once as CMake's own CMAKE_BUILD_PARALLEL_LEVEL says, else one per core.
# Quiet unless it fails.
pellicor_build() {
  local dir="$1" target="$2"
  shift 2
  local generator=()
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    if command -v ninja >/dev/null 2>&1; then
      generator=(-G Ninja)
    else
      generator=(-G "Unix Makefiles")
    fi
  fi
  mkdir -p "$dir"
  local log="$dir/pellicor-build.log"
  if ! { cmake -S "$PELLICOR_ROOT" -B "$dir" "${generator[@]}" "$@" &&
         cmake --build "$dir" --target "$target" \
           -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"; } \
       >"$log" 2>&1; then
    cat "$log" >&2
    echo "pellicor: build in $dir failed (log: $log)" >&2
    return 1
  fi
}
