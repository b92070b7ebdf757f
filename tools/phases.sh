# shellcheck shell=bash disable=SC2154
# Sourced by .ci/run and by the build and test scripts: a phase of a run (tq_phase <name> <command...>)
# prints, as it ends, its wall time, the processor time of what it ran, and how busy the machine was
# meanwhile, so that a log shows where the time went and whether the machine was shared:
#   == configure + build: 9m12s; ours 7.6 processors (70.1 processor-minutes); machine 7.8 of 8 busy, load 8.9
# "ours" is the processor time of the command and everything it started, over the phase's wall
# time; "machine" is how many of the machine's processors were busy on average, with anyone's work
# (so ours against it tells a quiet machine from a shared one); the load is the one-minute average
# as the phase ended. With TONEQUILL_PHASE_LOG naming a file, each phase also appends one line to it
# (name, status, wall seconds, our processor seconds, machine busy, load, start in microseconds since
# the epoch; tab-separated) for .ci/run's summary.

# The functions below set variables rather than print, since a command substitution would run them in
# a subshell, which neither has this shell's children nor may read its clock ticks.

# tq_phase_sample <prefix>: sets <prefix>_us (microseconds since the epoch), <prefix>_ours (this
# shell's processor time and that of the children it has waited for, in clock ticks), and
# <prefix>_busy and <prefix>_total (the busy and all clock ticks of the machine's processors).
tq_phase_sample() {
  local stat user nice system idle iowait irq softirq steal rest
  local -a fields
  printf -v "$1_us" '%s' "${EPOCHREALTIME/[.,]/}"
  read -r stat </proc/$BASHPID/stat
  # The fields after the command name (which may hold spaces): state, ppid, ...; utime is the 12th.
  read -r -a fields <<<"${stat##*) }"
  printf -v "$1_ours" '%s' $((fields[11] + fields[12] + fields[13] + fields[14]))
  read -r _ user nice system idle iowait irq softirq steal rest </proc/stat
  printf -v "$1_busy" '%s' $((user + nice + system + irq + softirq + steal))
  printf -v "$1_total" '%s' $((user + nice + system + idle + iowait + irq + softirq + steal))
}

tq_phase_begin() {
  tq_phase_sample tq_phase_start
}

# tq_phase_end <name> <status>: prints the phase's line and appends it to TONEQUILL_PHASE_LOG.
tq_phase_end() {
  local name=$1 status=$2 load rest
  tq_phase_sample tq_phase_stop
  read -r load rest </proc/loadavg
  awk -v name="$name" -v status="$status" -v us=$((tq_phase_stop_us - tq_phase_start_us)) \
    -v ours=$((tq_phase_stop_ours - tq_phase_start_ours)) -v busy=$((tq_phase_stop_busy - tq_phase_start_busy)) \
    -v total=$((tq_phase_stop_total - tq_phase_start_total)) -v tick="$(getconf CLK_TCK)" \
    -v online="$(getconf _NPROCESSORS_ONLN)" -v load="$load" -v phaselog="${TONEQUILL_PHASE_LOG:-}" \
    -v start="$tq_phase_start_us" '
    BEGIN {
      wall = us / 1e6
      cpu = ours / tick
      machine = total > 0 ? busy / total * online : 0
      text = sprintf("%dm%02ds; ours %.1f processors (%.1f processor-minutes); machine %.1f of %d busy, load %s",
                     int(wall / 60), int(wall) % 60, wall > 0 ? cpu / wall : 0, cpu / 60, machine, online, load)
      if (status != 0) text = text sprintf("; FAILED (status %d)", status)
      printf "== %s: %s\n", name, text
      if (phaselog != "")
        printf "%s\t%d\t%.1f\t%.1f\t%.2f\t%s\t%s\n", name, status, wall, cpu, machine, load, start >> phaselog
    }'
}

# tq_phase <name> <command...>: runs the command as one phase; its status is the command's.
tq_phase() {
  local name=$1 status=0
  shift
  tq_phase_begin
  "$@" || status=$?
  tq_phase_end "$name" "$status"
  return "$status"
}
