#pragma once

#include <cstdint>

namespace platform::audio {

// One reading of a playback stream's place in a PipeWire graph, taken in
// the stream's process callback (pw_stream_get_time_n) before it queues
// its next buffer.
struct GraphReading {
  std::int64_t now = 0;      // pw_time.now: when the graph's cycle began, ns of the monotonic clock
  std::uint64_t ticks = 0;   // pw_time.ticks: the driver's position, frames of its clock
  std::uint32_t rate = 0;    // its clock's frames per second (pw_time.rate 1/rate); 0 if unknown
  std::uint64_t queued = 0;  // pw_time.queued: frames queued in the stream that the graph has not taken
  std::uint64_t given = 0;   // frames queued to the stream since it opened or was flushed (*)
  std::uint64_t frames = 0;  // frames this callback hands on, in the stream's frames (*)
  // (*) A callback on the thread loop hands on the next cycle's buffer and
  // counts it given once queued; a real-time one (PW_STREAM_FLAG_RT_PROCESS)
  // fills the buffer its own cycle plays, and counts it given at once.
};

// A stretch of the stream the sink did not play: from `at` (ns of the
// monotonic clock), `frames` frames of the stream's rate. `skipped`: frames
// the graph took from the stream and never played; otherwise cycles the
// graph ran without the stream's audio (a sink plays silence then).
struct GraphLoss {
  std::int64_t at = 0;
  std::uint64_t frames = 0;
  bool skipped = false;
};

// The loss accounting of a PipeWire playback stream, from its readings
// alone (no PipeWire calls: it is fed by the process callback and answers
// there; it never allocates, locks or blocks).
//
// The graph's position and what the stream has played move together: each
// cycle advances the driver's position by its period (frames of its clock,
// at its rate) and takes the stream's next buffer, and the callback that
// follows reads both from the same cycle. So the position at the cycle's
// end, in the stream's frames, less the frames the graph has taken from the
// stream,
//     E = position + frames - (given - queued),
// stays put while the stream is heard. It grows by a period for each cycle
// that ran without the stream's audio (an empty queue, a stream that missed
// the cycle), and falls by what the graph took and dropped (a resampler or
// converter reset at a new rate). It is counted across every change: a new
// period (the buffer in hand is asked for at the old one and played out at
// the new: E shifts while it drains and settles where nothing was lost), a
// new rate (each step of the position at the rate of the cycle it spans),
// a new driver (libpipewire holds the position for the first cycle on it:
// that cycle is counted as a period), a pause or suspend (the position
// runs on only while the graph runs, and cycles the graph ran without the
// stream are heard as silence; the reading that libpipewire makes when it
// starts the stream again counts the whole queue as played, and is not
// used). A flush drops what was queued on purpose: the next reading is a
// new reference.
//
// A change of E is reported only once the next reading confirms it (the
// two agree), so a stale reading (one taken before the last was used, or
// before a flush) or one still draining a buffer of another period is
// never taken for a loss. A late callback reads a later cycle's position
// and played count together, and that is no loss either.
class GraphTimeline {
 public:
  explicit GraphTimeline(std::uint32_t streamRate) : streamRate_(streamRate) {}

  // The graph paused or suspended the stream: the first reading after it
  // starts again is libpipewire's own, made before the graph has taken
  // anything, and is not used.
  void Paused() noexcept { skipNext_ = true; }
  // The stream's queue was flushed on purpose, with the readings made
  // before it at `staleNow` (pw_time.now then): readings at that time or
  // earlier are stale, and the next one is a new reference.
  void Flushed(std::int64_t staleNow) noexcept;

  // One reading; true when it confirms a loss, written to `loss`.
  bool Note(const GraphReading& reading, GraphLoss& loss) noexcept;

  // Frames a change of E must reach to be a loss, and by how much the
  // reading that confirms it may differ (a resampler's rounding).
  static constexpr double kLossFrames = 32;
  static constexpr double kAgreeFrames = 8;

 private:
  const std::uint32_t streamRate_;
  bool referenced_ = false;  // a first reading is in
  bool skipNext_ = false;
  std::int64_t staleNow_ = -1;
  // The last reading used.
  std::int64_t lastNow_ = 0;
  std::uint64_t lastTicks_ = 0;
  std::uint32_t lastRate_ = 0;
  double lastPeriod_ = 0;  // its cycle's length, stream frames
  // The position since the reference, in stream frames, and the played
  // count there; E as it stands confirmed (the baseline); a change of E
  // waiting for the reading that confirms it, and where it began.
  double position_ = 0;
  std::uint64_t playedAtReference_ = 0;
  double baseline_ = 0;
  bool pending_ = false;
  double pendingE_ = 0;
  std::int64_t pendingAt_ = 0;
};

}  // namespace platform::audio
