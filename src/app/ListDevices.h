#pragma once

// -L: the devices the program can play to, then the capture sources that
// --capture takes, on the sound stack in use.
//
// As `aplay -L` shows them, a name on its own line and its description
// under it indented by four spaces, so that a script (and the bash
// completion) takes the names as the lines that do not begin with a
// space. The description ends with the stack in parentheses, and there
// "default" for the device played to (or the source captured from) when
// none is named, and "capture" for a capture source:
//
//   pipe
//       Pipe sink (PulseAudio, default)
//   pipe.monitor
//       Monitor of Pipe sink (PulseAudio, capture, default)
//
// Names and descriptions come from the stack and whoever set them there:
// they are printed through PrintableText. Returns the exit status: 1, with
// a line on stderr, when there is no output device.
int ListDevices();
