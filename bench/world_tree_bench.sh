#!/usr/bin/env bash
# Times the verified copy and the fingerprint of a generated world tree against the system's own
# tools in the same run, and prints the ratios (ours / theirs; below 1 is faster).
#   bench/world_tree_bench.sh [TOOL] [MIB] [FILES]
# TOOL: the corvanel-tool binary (default build/tools/corvanel-tool); MIB: total size of the tree
# (default 512); FILES: number of files (default 400, like a world's database of ~1 MiB tables).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/tools/corvanel-tool}
mib=${2:-512}
files=${3:-400}
work=$(mktemp -d "${TMPDIR:-/tmp}/corvanel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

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

seconds() {  # runs "$@" and prints the wall time in seconds
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# The copy is flushed to disk before it is verified; cp -r followed by sync -f does the same work,
# cp -r alone leaves the writing to the kernel's background writeback.
ours_copy=$(seconds "$tool" copy "$world" "$work/ours")
theirs_copy=$(seconds bash -c "cp -r '$world' '$work/theirs' && sync -f '$work/theirs'")
rm -rf "$work/ours" "$work/theirs"
sync -f "$work"
plain_copy=$(seconds cp -r "$world" "$work/plain")
sync -f "$work"
rm -rf "$work/plain"

# The fingerprint reads and hashes every byte; md5sum does the same with another hash. (cat to
# /dev/null is no measure of reading here: it hands the copy to the kernel, which is slow at it.)
ours_fp=$(seconds "$tool" fingerprint "$world")
theirs_read=$(seconds bash -c "md5sum '$world'/level.dat '$world'/levelname.txt '$world'/db/* >/dev/null")

echo "tree: $files files, $mib MiB"
echo "copy:        corvanel ${ours_copy}s  cp -r+sync ${theirs_copy}s  ratio $(ratio "$ours_copy" "$theirs_copy")"
echo "             cp -r without waiting for the disk ${plain_copy}s  ratio $(ratio "$ours_copy" "$plain_copy")"
echo "fingerprint: corvanel ${ours_fp}s  md5sum ${theirs_read}s  ratio $(ratio "$ours_fp" "$theirs_read")"
echo "fingerprint throughput: $(awk -v m="$mib" -v s="$ours_fp" 'BEGIN { printf "%.0f", (s > 0 ? m / s : 0) }') MiB/s"
