#!/usr/bin/env bash
# Times the verified copy and the fingerprint of a generated world tree against the system's own
# tools in the same run, and prints the ratios (ours / theirs; below 1 is faster).
#   bench/world_tree_bench.sh [TOOL] [MIB] [FILES]
# TOOL: the corvanel-tool binary (default build/tools/corvanel-tool); MIB: total size of the tree
# (default 512); FILES: number of files (default 400, like a world's database of ~1 MiB tables).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib/common.sh"
tool=${1:-$root/build/tools/corvanel-tool}
mib=${2:-512}
files=${3:-400}
need_tool "$tool"
need_commands md5sum
use_scratch_folder "${TMPDIR:-/tmp}/corvanel-bench"

# The tree: level.dat, a few small files, and `files` database files sharing `mib` MiB.
world="$work/world"
mkdir -p "$world/db"
head -c 4096 /dev/urandom >"$world/level.dat"
echo "Bench World" >"$world/levelname.txt"
per_file=$(( mib * 1024 * 1024 / files ))
for i in $(seq 1 "$files"); do
  head -c "$per_file" /dev/urandom >"$world/db/$(printf '%06d' "$i").ldb"
done
sync -f "$world"
md5sum "$world"/db/* >/dev/null  # warm the page cache so both sides read from memory

# The copy is flushed to disk before it is verified; cp -r followed by sync -f does the same work,
# cp -r alone leaves the writing to the kernel's background writeback.
ours_copy=$(time_of "$tool" copy "$world" "$work/ours")
theirs_copy=$(time_of bash -c 'cp -r "$1" "$2" && sync -f "$2"' bash "$world" "$work/theirs")
rm -rf "$work/ours" "$work/theirs"
sync -f "$work"
plain_copy=$(time_of cp -r "$world" "$work/plain")
sync -f "$work"
rm -rf "$work/plain"

# The fingerprint reads and hashes every byte; md5sum does the same with another hash. (cat to
# /dev/null is no measure of reading here: it hands the copy to the kernel, which is slow at it.)
ours_fp=$(time_of "$tool" fingerprint "$world")
theirs_read=$(time_of md5sum "$world"/level.dat "$world"/levelname.txt "$world"/db/*)

echo "tree: $files files, $mib MiB"
printf 'copy:        corvanel %.3fs  cp -r+sync %.3fs  ratio %s\n' "$ours_copy" "$theirs_copy" \
  "$(ratio "$ours_copy" "$theirs_copy")"
printf '             cp -r without waiting for the disk %.3fs  ratio %s\n' "$plain_copy" \
  "$(ratio "$ours_copy" "$plain_copy")"
printf 'fingerprint: corvanel %.3fs  md5sum %.3fs  ratio %s\n' "$ours_fp" "$theirs_read" "$(ratio "$ours_fp" "$theirs_read")"
echo "fingerprint throughput: $(awk -v m="$mib" -v s="$ours_fp" 'BEGIN { printf "%.0f", (s > 0 ? m / s : 0) }') MiB/s"
