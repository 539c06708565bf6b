# Helpers every benchmark sources: wall-clock timing and ratios, the checks for what a run needs, the
# scratch folder and the user folders the tool is pointed at. Plain bash; times are in seconds.
#   . "$root/bench/lib/common.sh"

# shellcheck shell=bash
bench_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The options every benchmark takes, at their defaults: --tool PATH (the built corvanel-tool) and
# --work DIR (the scratch folder, a new one under /tmp when empty). shared_option OPTION VALUE takes
# one of them, and fails for any other option so that the script can print its usage.
tool="$(dirname "$(dirname "$bench_lib")")/build/tools/corvanel-tool"
work=""
shared_option() {
  case "$1" in
    --tool) tool=$2 ;;
    --work) work=$2 ;;
    *) return 1 ;;
  esac
}

now() { date +%s.%N; }
# elapsed START END: the seconds between two readings of now.
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
# ratio A B: A / B to two places (0 when B is 0).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# time_of CMD...: runs CMD once and prints its wall time. Its output is dropped and what it writes to
# stderr (the tool's progress lines) goes to a file in $work, shown only when CMD fails; then time_of
# fails too, so a broken run stops the benchmark instead of printing a time.
time_of() {
  local start end
  start=$(now)
  if ! "$@" >/dev/null 2>"$work/stderr.txt"; then
    cat "$work/stderr.txt" >&2
    return 1
  fi
  end=$(now)
  elapsed "$start" "$end"
}

# best_of_after RUNS PREPARE CMD...: the best wall time of RUNS runs of CMD, each after a run of
# PREPARE (one word, such as a function's name; not timed).
best_of_after() {
  local runs=$1 prepare=$2 best="" took
  shift 2
  for _ in $(seq "$runs"); do
    "$prepare"
    took=$(time_of "$@") || return 1
    if [ -z "$best" ] || awk -v a="$took" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$took; fi
  done
  echo "$best"
}
# best_of RUNS CMD...: the best wall time of RUNS runs of CMD.
best_of() {
  local runs=$1
  shift
  best_of_after "$runs" : "$@"
}

load_average() { cut -d' ' -f1-3 /proc/loadavg; }

need_tool() { [ -x "$1" ] || { echo "no corvanel-tool at $1 (build first)" >&2; exit 1; }; }
need_commands() {
  local cmd
  for cmd in "$@"; do command -v "$cmd" >/dev/null || { echo "missing $cmd" >&2; exit 1; }; done
}

# use_scratch_folder PREFIX: makes $work (a new PREFIX.XXXXXX when --work named none) and removes it
# when the script exits, unless KEEP_WORK is set to look at what the run left.
use_scratch_folder() {
  if [ -z "${work:-}" ]; then work=$(mktemp -d "$1.XXXXXX"); fi
  mkdir -p "$work"
  trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
}

# point_user_folders_at DIR: the Windows and XDG user folders the tool reads all point into DIR, so a
# run sees only the machine the benchmark generated there.
point_user_folders_at() {
  export APPDATA="$1/roaming" LOCALAPPDATA="$1/local" USERPROFILE="$1/home" HOME="$1/home"
  export XDG_CONFIG_HOME="$1/roaming" XDG_DATA_HOME="$1/local"
}
# The worlds folder of the one game installation the benchmarks generate under those folders.
game_worlds_folder() { echo "$APPDATA/Minecraft Bedrock/Users/bench/games/com.mojang/minecraftWorlds"; }

# bench_python ARG... <<'PY': runs the Python program on stdin with ARGs; it can import worlds (and
# leaves no compiled copy of it in the source tree).
bench_python() {
  PYTHONPATH="$bench_lib${PYTHONPATH:+:$PYTHONPATH}" PYTHONDONTWRITEBYTECODE=1 python3 - "$@"
}
