#!/bin/sh
# Runs a command inside a new memory control group limited to LIMIT bytes, with
# QUILTORA_FUZZ_OWN_LIMITS set so that a fuzzer keeps to the engine's own memory checks; where no
# group can be made (no cgroup v2 memory controller or v1 memory hierarchy, or no right to make
# one), says so and runs the command without it, and so with the fuzzer's own cap.
#
#   fuzz/in_memory_group.sh LIMIT COMMAND [ARGS...]
set -u
limit=$1
shift
name="quiltora-fuzz-$$"
group=""
own=$(sed -n 's/^0::\(.*\)$/\1/p' /proc/self/cgroup)
if [ -n "$own" ] && [ -f /sys/fs/cgroup/cgroup.controllers ]; then
  candidate="/sys/fs/cgroup${own%/}/$name"
  if mkdir "$candidate" 2>/dev/null; then
    if echo "$limit" >"$candidate/memory.max" 2>/dev/null; then group=$candidate; else rmdir "$candidate"; fi
  fi
fi
own=$(sed -n 's/^[0-9]*:[^:]*memory[^:]*:\(.*\)$/\1/p' /proc/self/cgroup)
if [ -z "$group" ] && [ -n "$own" ] && [ -d /sys/fs/cgroup/memory ]; then
  candidate="/sys/fs/cgroup/memory${own%/}/$name"
  if mkdir "$candidate" 2>/dev/null; then
    if echo "$limit" >"$candidate/memory.limit_in_bytes" 2>/dev/null; then group=$candidate; else rmdir "$candidate"; fi
  fi
fi
if [ -z "$group" ]; then
  echo "in_memory_group.sh: no memory control group can be made here; running with the fuzzer's own cap" >&2
  exec "$@"
fi
echo "in_memory_group.sh: running in $group, limited to $limit bytes" >&2
QUILTORA_FUZZ_OWN_LIMITS=1 sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$group" "$@"
status=$?
# The group goes once its last process has; its memory is handed to the parent group.
for _ in 1 2 3 4 5 6 7 8 9 10; do rmdir "$group" 2>/dev/null && break; sleep 0.2; done
exit $status
