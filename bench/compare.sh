#!/usr/bin/env bash
# Side-by-side with the usual command-line tone generators, sox and
# GStreamer's audiotestsrc, in one run, alternating the programs:
#  (a) CPU seconds to synthesise 600 s of 44100 Hz 16-bit stereo sine into
#      /dev/null (our synthesis: bench/synthesise_to_stdout);
#  (b) CPU seconds (user + system) of the whole process while it plays 60 s
#      into a private PulseAudio server (ours: the real program under Xvfb
#      with "Пуск" clicked);
#  (c) our window: time from start to shown, and resident memory; start to
#      mapped against a bare Qt window of the same size, empty and with
#      one line of text (bench/startup_time);
#  (d) per sound stack (private PulseAudio, PipeWire desktop stack, plain
#      ALSA with a paced card): CPU of the player plus every server process
#      for each of 8 streams started one after another, against sox playing
#      the same tone there (median of 3), click on "Пуск" to the first
#      sample at the sink, click on "Стоп" to silence (bench/stack_cost);
#  (f) per stack, the program stopped (SIGSTOP) for 100 to 600 ms while
#      playing: what the sink heard missing and what the program reported
#      (bench/stall_sweep);
#  (g) per stack, dropouts over a long soak under busy loops on every core
#      and two compilers (tests' soak, SIGGEN_COMPARE_SOAK_SECONDS, 600 s:
#      the goal is none), and on PipeWire's default graph the losses of
#      ours and of pw-play playing beside it;
#  (j) per stack, -n to the first sample at the sink against paplay or
#      pw-play playing the same stream (bench/first_sound);
#  (e) rendering an hour of stereo (two sines) to a WAV file: ours
#      (--output), sox's synth and GStreamer's audiotestsrc ! wavenc, CPU
#      and wall seconds;
#  (h) the same hour at 192000 Hz s24 (4.1 GB of WAV), each program writing
#      it into /dev/null so that the disc is not what is measured;
#  (i) --verify's analysis of a 60 s stereo capture: CPU and the analysis'
#      own peak memory (goal: under 0.2 s, within 2x of the capture's
#      10.6 MB), and the THD+N of a pure full-scale tone against the 16-bit
#      floor (bench/analysis_bench).
# usage: bench/compare.sh [rounds for (a) and (c), default 3] [seconds per stream for (d), default 10]
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" time \
  sox libsox-fmt-pulse libsox-fmt-alsa gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio
configure_and_build "$ROOT/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
rounds=${1:-3}
stack_seconds=${2:-10}
ours_synth=$ROOT/build/test/bench/synthesise_to_stdout
ours_app=$ROOT/build/test/src/app/signal-generator
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
cpu_of() { /usr/bin/time -f '%U %S' -o "$work/time" "$@" >/dev/null 2>&1; awk '{print $1+$2}' "$work/time"; }
# utime + stime of a running process, in seconds.
proc_cpu() { awk -v hz="$(getconf CLK_TCK)" '{print ($14+$15)/hz}' "/proc/$1/stat"; }

echo "(a) synthesising 600 s of stereo sine, CPU seconds (median of $rounds)"
blocks=$(( (600 * 44100 + 8191) / 8192 ))
for r in $(seq "$rounds"); do
  cpu_of "$ours_synth" 600 >>"$work/a-ours"
  cpu_of sox -n -r 44100 -b 16 -e signed-integer -c 2 -t raw /dev/null synth 600 sine 1000 sine 1000 >>"$work/a-sox"
  cpu_of gst-launch-1.0 -q audiotestsrc num-buffers="$blocks" samplesperbuffer=8192 wave=sine freq=1000 \
    ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! fakesink >>"$work/a-gst"
done
a_ours=$(median <"$work/a-ours"); a_sox=$(median <"$work/a-sox"); a_gst=$(median <"$work/a-gst")

# A private sound server and display for (b) and (c).
export XDG_RUNTIME_DIR=$work HOME=$work/home PULSE_SERVER=unix:$work/native
mkdir -p -m700 "$work/pulse" "$work/home"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --disallow-exit=yes \
  --use-pid-file=no --log-target=stderr \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$work/native" \
  -L "module-pipe-sink file=$work/out.fifo sink_name=pipe format=s16le rate=44100 channels=2 use_system_clock_for_timing=yes" \
  -L module-always-sink >"$work/pa.log" 2>&1 &
pids+=($!)
until pactl info >/dev/null 2>&1; do sleep 0.1; done
pactl set-default-sink pipe
cat "$work/out.fifo" >/dev/null &   # keep the sink draining
pids+=($!)
Xvfb :77 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=:77
sleep 1
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
sleep 1

# CPU of a process over 60 s of playback, after a second to settle.
play_cpu() {
  local pid=$1
  sleep 1
  local before; before=$(proc_cpu "$pid")
  sleep 60
  local after; after=$(proc_cpu "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v a="$after" -v b="$before" 'BEGIN {print a-b}'
}

echo "(b) playing 60 s into the sound server, CPU seconds of the whole process"
"$ours_app" >"$work/app.log" 2>&1 &
app=$!
win=$(timeout 10 xdotool search --sync --onlyvisible --name KORVEL | head -1)
xdotool windowactivate --sync "$win" mousemove --window "$win" 100 220 click 1
b_ours=$(play_cpu "$app")
sox -q -n -t pulseaudio default synth 70 sine 1000 sine 1000 >/dev/null 2>&1 &
b_sox=$(play_cpu $!)
gst-launch-1.0 -q audiotestsrc wave=sine freq=1000 ! audio/x-raw,format=S16LE,rate=44100,channels=2 \
  ! pulsesink >/dev/null 2>&1 &
b_gst=$(play_cpu $!)

echo "(c) our window: start to shown, resident memory (median of $rounds)"
for r in $(seq "$rounds"); do
  start=$(date +%s%N)
  "$ours_app" >/dev/null 2>&1 &
  app=$!
  until xdotool search --onlyvisible --name KORVEL >/dev/null 2>&1; do sleep 0.005; done
  echo $(( ($(date +%s%N) - start) / 1000000 )) >>"$work/c-ms"
  sleep 1
  awk '/VmRSS/ {print $2 / 1024}' "/proc/$app/status" >>"$work/c-mb"
  kill "$app"; wait "$app" 2>/dev/null || true
done
c_ms=$(median <"$work/c-ms"); c_mb=$(median <"$work/c-mb")
# Start to mapped, measured on the X server's own notifications, against a
# bare Qt window of the same size and one with a line of text, alternated
# over 15 starts each; the window manager runs as for a user.
"$ROOT/build/test/bench/startup_time" 15 "$ROOT/build/test/bench/bare_window" \
  "$ROOT/build/test/bench/bare_text_window" "$ours_app" 2>/dev/null | tee "$work/c-startup"
c_bare=$(awk '/bare_window:/ {print $3}' "$work/c-startup")
c_text=$(awk '/bare_text_window:/ {print $3}' "$work/c-startup")
c_ours=$(awk '/signal-generator:/ {print $3}' "$work/c-startup")

ratio() { awk -v o="$1" -v p="$2" 'BEGIN {printf (p > 0 ? "%.3f" : "n/a"), o / p}'; }
echo
printf '%-46s %10s %10s %10s %12s %12s\n' measure ours sox gstreamer ours/sox ours/gst
printf '%-46s %10.3f %10.3f %10.3f %12s %12s\n' "(a) CPU s, 600 s stereo sine to /dev/null" \
  "$a_ours" "$a_sox" "$a_gst" "$(ratio "$a_ours" "$a_sox")" "$(ratio "$a_ours" "$a_gst")"
printf '%-46s %10.3f %10.3f %10.3f %12s %12s\n' "(b) CPU s, 60 s playing into PulseAudio" \
  "$b_ours" "$b_sox" "$b_gst" "$(ratio "$b_ours" "$b_sox")" "$(ratio "$b_ours" "$b_gst")"
printf '%-46s %10s\n' "(c) window shown after, ms" "$c_ms"
printf '%-46s %10.1f\n' "(c) resident memory, MB" "$c_mb"
printf '%-46s %10s %10s %10s %12s %12s\n' "(c) start to mapped, ms: ours, bare, bare+text" \
  "$c_ours" "$c_bare" "$c_text" "$(ratio "$c_ours" "$c_bare")" "$(ratio "$c_ours" "$c_text")"

echo
echo "(d) playing on each sound stack, ${stack_seconds} s steady"
for stack in pulseaudio pipewire alsa; do
  # Each run brings up its own private stack and display.
  (unset DISPLAY PULSE_SERVER; SIGGEN_TEST_STACK=$stack "$ROOT/build/test/bench/stack_cost" "$stack_seconds")
done

echo
echo "(j) -n to first sound against the stack's own player (paplay, pw-play), median and worst of 8"
for stack in pulseaudio pipewire; do
  (unset DISPLAY PULSE_SERVER; SIGGEN_TEST_STACK=$stack "$ROOT/build/test/bench/first_sound" 8)
done

echo
echo "(e) an hour of stereo (two 1000 Hz sines) to a WAV file, CPU and wall seconds"
wall_cpu() {  # prints "wall cpu"
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null 2>&1
  awk '{print $1, $2 + $3}' "$work/time"
}
hour_blocks=$(( (3600 * 44100 + 8191) / 8192 ))
e_ours=$(wall_cpu "$ours_app" -d 3600 -l sine,1000,20000 -r sine,1000,20000 -o "$work/ours.wav")
e_sox=$(wall_cpu sox -n -r 44100 -b 16 -c 2 "$work/sox.wav" synth 3600 sine 1000 sine 1000)
e_gst=$(wall_cpu gst-launch-1.0 -q audiotestsrc num-buffers="$hour_blocks" samplesperbuffer=8192 wave=sine freq=1000 \
  ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! wavenc ! filesink location="$work/gst.wav")
rm -f "$work"/*.wav
read -r ew_ours ec_ours <<<"$e_ours"; read -r ew_sox ec_sox <<<"$e_sox"; read -r ew_gst ec_gst <<<"$e_gst"
printf '%-46s %10s %10s %10s %12s %12s\n' measure ours sox gstreamer sox/ours gst/ours
printf '%-46s %10.2f %10.2f %10.2f %12s %12s\n' "(e) wall s, 3600 s stereo to WAV" \
  "$ew_ours" "$ew_sox" "$ew_gst" "$(ratio "$ew_sox" "$ew_ours")" "$(ratio "$ew_gst" "$ew_ours")"
printf '%-46s %10.2f %10.2f %10.2f %12s %12s\n' "(e) CPU s, 3600 s stereo to WAV" \
  "$ec_ours" "$ec_sox" "$ec_gst" "$(ratio "$ec_sox" "$ec_ours")" "$(ratio "$ec_gst" "$ec_ours")"

echo
echo "(h) an hour at 192000 Hz s24 (two 1000 Hz sines) as WAV into /dev/null, CPU and wall seconds (median of $rounds)"
hi_blocks=$(( (3600 * 192000 + 35665) / 35666 ))
for r in $(seq "$rounds"); do
  wall_cpu "$ours_app" -d 3600 -R 192000 -f s24 -l sine,1000,20000 -r sine,1000,20000 -o /dev/null >>"$work/h-ours"
  wall_cpu sox -n -r 192000 -b 24 -e signed-integer -c 2 -t wav /dev/null synth 3600 sine 1000 sine 1000 >>"$work/h-sox"
  wall_cpu gst-launch-1.0 -q audiotestsrc num-buffers="$hi_blocks" samplesperbuffer=35666 wave=sine freq=1000 \
    ! audio/x-raw,format=S24LE,rate=192000,channels=2 ! wavenc ! filesink location=/dev/null >>"$work/h-gst"
done
hw_ours=$(cut -d' ' -f1 "$work/h-ours" | median); hc_ours=$(cut -d' ' -f2 "$work/h-ours" | median)
hw_sox=$(cut -d' ' -f1 "$work/h-sox" | median); hc_sox=$(cut -d' ' -f2 "$work/h-sox" | median)
hw_gst=$(cut -d' ' -f1 "$work/h-gst" | median); hc_gst=$(cut -d' ' -f2 "$work/h-gst" | median)
printf '%-46s %10s %10s %10s %12s %12s\n' measure ours sox gstreamer sox/ours gst/ours
printf '%-46s %10.2f %10.2f %10.2f %12s %12s\n' "(h) wall s, 3600 s 192 kHz s24 to WAV" \
  "$hw_ours" "$hw_sox" "$hw_gst" "$(ratio "$hw_sox" "$hw_ours")" "$(ratio "$hw_gst" "$hw_ours")"
printf '%-46s %10.2f %10.2f %10.2f %12s %12s\n' "(h) CPU s, 3600 s 192 kHz s24 to WAV" \
  "$hc_ours" "$hc_sox" "$hc_gst" "$(ratio "$hc_sox" "$hc_ours")" "$(ratio "$hc_gst" "$hc_ours")"

echo
echo "(i) analysing a 60 s stereo capture, and the THD+N of a pure full-scale tone"
"$ROOT/build/test/bench/analysis_bench" 60

echo
echo "(f) the program stopped while playing, per stack (2 runs per stall)"
for stack in pulseaudio pipewire alsa; do
  (unset DISPLAY PULSE_SERVER; SIGGEN_TEST_STACK=$stack "$ROOT/build/test/bench/stall_sweep" 2)
done

soak_seconds=${SIGGEN_COMPARE_SOAK_SECONDS:-600}
echo
echo "(g) ${soak_seconds} s under load per stack: frames compared and differing, dropouts reported"
for stack in pulseaudio pipewire alsa; do
  (unset DISPLAY PULSE_SERVER; SIGGEN_TEST_STACK=$stack SIGGEN_SOAK_SECONDS=$soak_seconds \
     "$ROOT/build/test/tests/soak_tests" 2>&1 | grep -E '^soak:|dropout|FAILED|PASSED' || true)
done
echo "    PipeWire's default graph (2048 frames), ours beside pw-play under the same load:"
(unset DISPLAY PULSE_SERVER; SIGGEN_SOAK_SECONDS=$soak_seconds \
   "$ROOT/build/test/tests/soak_beside_pw_play_tests" 2>&1 | grep -E 'lost|FAILED|PASSED' || true)
