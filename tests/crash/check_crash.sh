#!/usr/bin/env bash
# check_crash.sh ZEL REPLAY_LOG VM: the power-cut test. One virtual machine
# per file system and way of making the copy, all at once, each booting
# Debian's kernel from VM (scripts/fetch-sysroot crash-vm) with
# tests/crash/guest-init as its first process, which records a conversion's
# writes below the file system and checks the disk as a power cut could
# have left it at every flush (see there). Fails when any state broke a
# promise, naming the state and what was on the disk.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
zel=$1 replay_log=$2 vm=$3

[[ $(dpkg --print-architecture) == amd64 ]] ||
  skip "the machines boot Debian's amd64 kernel, which scripts/fetch-sysroot fetches only on amd64"
# scripts/test-all installs and fetches all of it: under CI, a missing part
# is a fault, not a reason to skip.
missing() {
  [[ -z ${CI:-} ]] || fail "$1"
  skip "$1"
}
[[ -n $vm && -e $vm/vmlinuz ]] ||
  missing "the machine's kernel and root were not fetched when this build was configured (scripts/fetch-sysroot crash-vm)"
command -v qemu-system-x86_64 >/dev/null || missing "qemu-system-x86_64 is not installed (Debian: qemu-system-x86)"
command -v cpio >/dev/null || missing "cpio is not installed (Debian: cpio)"
command -v python3 >/dev/null || missing "python3 is not installed (Debian: python3)"
cleanup_also='kill $(jobs -p) 2>/dev/null || true'

# The input, an older copy and the new copy zel must write, from a fixed seed.
mkdir -p "$work/root/data" "$work/root/bin"
python3 - "$work/root/data" <<'EOF'
import random, sys
r = random.Random(1)
data = r.randbytes(2 * 1024 * 1024 + 12345)
open(sys.argv[1] + "/input", "wb").write(data)
open(sys.argv[1] + "/expected", "wb").write(bytes(255 - b for b in data))
open(sys.argv[1] + "/older", "wb").write(r.randbytes(300 * 1024 + 7))
EOF
cp "$zel" "$work/root/bin/zel"
cp "$replay_log" "$work/root/bin/replay_log"
install -m 755 "$here/guest-init" "$work/root/init"
(cd "$work/root" && find . -mindepth 1 | cpio --quiet -o -H newc -R 0:0 | gzip -1) >"$work/test.cpio.gz"
cat "$vm/root.cpio.gz" "$work/test.cpio.gz" >"$work/initrd"

# MACHINE-LOG ACCEL TIMEOUT KERNEL-ARGUMENT...: one machine, its four disks
# sparse files of its own.
boot() {
  local log=$1 accel=$2 limit=$3 disks=() name
  shift 3
  for name in a b c d; do
    truncate -s 1G "$log.vd$name"
    disks+=(-drive "file=$log.vd$name,format=raw,if=virtio,cache=unsafe")
  done
  timeout "$limit" qemu-system-x86_64 -accel "$accel" -m 1024 -smp 1 -nodefaults -display none \
    -no-reboot -serial "file:$log" -kernel "$vm/vmlinuz" -initrd "$work/initrd" \
    -append "console=ttyS0 quiet panic=-1 sysctl.kernel.hung_task_timeout_secs=60 rdinit=/init $*" "${disks[@]}" >/dev/null 2>&1 || true
  rm -f "$log".vd?
}

# KVM where it boots this kernel, else software emulation: some hosts offer
# /dev/kvm but never start Debian's kernel under it, and say nothing.
accel=tcg
if [[ -w /dev/kvm ]]; then
  boot "$work/probe" kvm 20 zel.fs=probe
  if grep -q '^crash: booted' "$work/probe"; then accel=kvm; fi
fi
[[ $accel == kvm ]] && echo "the machines run under KVM" ||
  echo "the machines run under software emulation: KVM is missing or does not boot this kernel"

runs=(ext4:unnamed ext4:hidden ext4-writeback:unnamed xfs:unnamed btrfs:unnamed vfat:hidden exfat:hidden)
# ZEL_CRASH_RUNS="vfat:hidden ...": only those.
[[ -z ${ZEL_CRASH_RUNS:-} ]] || read -ra runs <<<"$ZEL_CRASH_RUNS"
# RUN: its machine, booted once more where it stalls or ends without its two
# results. Under emulation, the guest's kernel has been seen to stop for
# good, twice in about 160 machines (once with mount waiting on a disk's
# answer; never in zel): its log then stands still. Once, beside a full build
# and more, a machine ended in the middle of its states, its log saying
# nothing of why. A second boot replays the same seeded states, so a fault
# that is there fails both.
machine() {
  local run=$1 log=$work/${run/:/-}.log attempt lines seen still
  for attempt in 1 2; do
    boot "$log" "$accel" 840 "zel.fs=${run%:*} zel.way=${run#*:}" &
    seen=0 still=0
    while sleep 5 && kill -0 $! 2>/dev/null; do
      lines=$(grep -ac '^crash: ' "$log" 2>/dev/null || true)
      if ((lines != seen)); then seen=$lines still=0; else still=$((still + 5)); fi
      ((still < 180)) || { pkill -f -- "-serial file:$log " || true; break; }
    done
    wait $!
    if ((still >= 180)); then
      echo "the machine for ${run%:*}, ${run#*:} stood still for three minutes, and was stopped; its last lines:"
    elif (($(grep -ac '^crash: result ' "$log" || true) < 2)); then
      echo "the machine for ${run%:*}, ${run#*:} ended without its two results; its last lines:"
    else
      return 0
    fi
    { grep -a . "$log" || true; } | tail -n 6 | sed 's/^/  /'
    ((attempt == 2)) || echo "  it is booted once more"
  done
}
for run in "${runs[@]}"; do
  machine "$run" &
done
wait

failed=0
printf '%-16s %-8s %-12s %7s %7s\n' "file system" way "older copy" states broken
for run in "${runs[@]}"; do
  log=$work/${run/:/-}.log
  for older in none older; do
    result=$(grep -a "^crash: result ${run%:*} ${run#*:} $older:" "$log" || true)
    if [[ -z $result ]]; then
      echo "${run%:*}, ${run#*:}, $older: the machine gave no result; its last lines:"
      { grep -a . "$log" || true; } | tail -n 15 | sed 's/^/  /'
      failed=1
      break
    fi
    read -r _ _ _ _ _ _ status states _ broken _ <<<"$result"
    printf '%-16s %-8s %-12s %7s %7s\n' "${run%:*}" "${run#*:}" "$older" "$states" "$broken"
    [[ $status == 0, && $broken == 0 ]] || failed=1
  done
done
echo
# What hidden names held, and every state that broke a promise.
grep -ah '^crash: \(zel\|error\)' "$work"/*.log | sed 's/^crash: //' || true
grep -ah '^crash: state .*hidden:' "$work"/*.log | sed 's/^crash: state //; s/^/hidden name: /' |
  sort | uniq -c | sort -rn | head -n 20 || true
grep -ah '^crash: state .*BROKEN' "$work"/*.log | sed 's/^crash: state //' || true
exit "$failed"
