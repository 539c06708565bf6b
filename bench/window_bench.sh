#!/usr/bin/env bash
# Window benchmark: for 1 world and for N worlds in the game and N in the vault, each with a
# ~20 KB picture, starts the real window under Xvfb through the window tests' WebDriver harness
# and prints what a person waits for, measured inside the page (a search keystroke that keeps
# every row against one that keeps none, a tab switch, the start to the painted list, `overview`
# through the bridge), each with its ratio; and, for Send to Minecraft and Save to vault on worlds
# of --play-mb MB, the time from the click to the command's banner beside the tool's own time.
# The commands are clicked straight after the worlds were made, as a new user would. Not run by CI.
#
#   bench/window_bench.sh [--worlds N] [--runs N] [--play-mb N] [--tool PATH] [--work DIR]
#
# --worlds   worlds in the game and in the vault for the large case (default 300)
# --runs     repeats of each page measurement, the median printed (default 5)
# --play-mb  size of the worlds the commands are timed on (default 3)
# --tool     the corvanel-tool binary (default build/tools/corvanel-tool); the window is the
#            corvanel binary of the same build
# --work     scratch folder (default a new folder under /tmp), removed at the end
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib/common.sh"
worlds=300
runs=5
play_mb=3
while [ $# -gt 0 ]; do
  case "$1" in
    --worlds) worlds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --play-mb) play_mb=$2; shift 2 ;;
    *) shared_option "$@" || { echo "usage: $0 [--worlds N] [--runs N] [--play-mb N] [--tool PATH] [--work DIR]" >&2; exit 2; }; shift 2 ;;
  esac
done
need_tool "$tool"
need_commands python3 node xvfb-run WebKitWebDriver
build=$(cd "$(dirname "$tool")/.." && pwd)
# The window of the tool's build; the X window probe of that build unless one is named.
export CORVANEL_BINARY="$build/app/corvanel"
export CORVANEL_X11_PROBE="${CORVANEL_X11_PROBE:-$build/app/tests/x11-window-probe}"
for binary in "$CORVANEL_BINARY" "$CORVANEL_X11_PROBE"; do
  [ -x "$binary" ] || { echo "no $binary (build first)" >&2; exit 1; }
done
use_scratch_folder /tmp/window-bench
# The users of both cases live in the scratch folder.
export TMPDIR="$work"

echo "cores: $(nproc), load: $(load_average)"
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  node "$root/bench/window_bench.mjs" --tool "$tool" --worlds "$worlds" --runs "$runs" --play-mb "$play_mb"
echo "load after: $(load_average)"
