#!/usr/bin/env bash
# The bash completion, sourced with bash-completion as a shell loads it,
# against a stand-in signal-generator on PATH whose -L prints a known
# list: -D offers only outputs, --capture only capture sources, and an
# option's value completes after "=" as after a space.
# usage: completion.sh <completion file>
set -uo pipefail
completion=$1
library=/usr/share/bash-completion/bash_completion
[ -r "$library" ] || { echo "bash-completion is not installed ($library)"; exit 1; }

bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
# Descriptions that would fool a looser reading: an output whose own
# description says "(capture)", and an ALSA name with colons.
cat > "$bin/signal-generator" <<'LIST'
#!/bin/sh
cat <<'END'
pipe
    Pipe sink (PulseAudio, default)
second
    Line (capture) out (PulseAudio)
hw:CARD=x,DEV=0
    Card x (ALSA)
pipe.monitor
    Monitor of Pipe sink (PulseAudio, capture, default)
mic
    Microphone (PulseAudio, capture)
$(touch /tmp/siggen-completion-ran)
    A name some client set (PipeWire)
END
LIST
chmod +x "$bin/signal-generator"
PATH=$bin:$PATH

# shellcheck disable=SC1090
source "$library"
# shellcheck disable=SC1090
source "$completion"

# compopt works only in a completion bash itself started.
compopt() { :; }

failures=0
# check <expected COMPREPLY, space-separated> <command line up to the cursor>
# The line is split into words as bash splits it for a completion: at
# spaces, with "=" and ":" (in COMP_WORDBREAKS) words of their own.
check() {
  local expected=$1 line=$2 spaced
  spaced=${line//=/ = }
  spaced=${spaced//:/ : }
  read -ra COMP_WORDS <<< "$spaced"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _signal_generator signal-generator "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got="${COMPREPLY[*]}"
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$COMP_LINE': got '$got', expected '$expected'"
    failures=$((failures + 1))
  else
    echo "ok: '$COMP_LINE' -> '$got'"
  fi
}

outputs="pipe second hw:CARD=x,DEV=0 \$(touch /tmp/siggen-completion-ran)"
rm -f /tmp/siggen-completion-ran
check "$outputs" "signal-generator -D "
check "$outputs" "signal-generator --device "
check "$outputs" "signal-generator --device="
check "second" "signal-generator -D s"
check "second" "signal-generator --device=s"
check "CARD=x,DEV=0" "signal-generator -D hw:C"
check "pipe.monitor mic" "signal-generator --capture "
check "pipe.monitor mic" "signal-generator --capture="
check "pipe.monitor" "signal-generator --capture=p"
check "silence, sine," "signal-generator -l si"
check "sine," "signal-generator --left=sin"
check "meander," "signal-generator --right=m"
check "48000" "signal-generator --rate=48"
check "s24" "signal-generator --format=s2"
check "--device" "signal-generator --dev"
# A name is offered as it stands, never run.
check "pipe" "signal-generator -D pi"
if [ -e /tmp/siggen-completion-ran ]; then
  echo "FAIL: completing ran a command from a device's name"
  failures=$((failures + 1))
  rm -f /tmp/siggen-completion-ran
fi

echo "$failures failed"
[ "$failures" -eq 0 ]
