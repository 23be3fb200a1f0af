#include "ui/Form1Handlers.h"

#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/WaveOut.h"
#include "playback/ServiceThread.h"
#include "signal/AudibleFrequency.h"
#include "signal/BlockFormat.h"
#include "signal/GeneratorSettings.h"
#include "signal/SignalKind.h"
#include "signal/StreamFormat.h"
#include "ui/Form1Design.h"

namespace {

// A frequency field's value as the generator may play it with the kind
// chosen: never below the audio band, whatever is typed on the way to a
// number, and no meander whose harmonics fold to DC.
std::int32_t SoundingFrequency(const platform::NumberControl& field, std::int32_t kind) {
  return AudibleFrequency(kind, field.Value(), field.MinValue(), PlayFormat.rate);
}

// A new kind for a channel. The kind is its own setting; only where the
// field's frequency is one the new kind must not play (a meander whose
// harmonics fold to DC) does the frequency first become the field's
// minimum, and where the old kind could not play it and the new one can,
// it comes back after the kind has changed.
void WriteKind(std::atomic<std::int32_t>& kindSetting, std::atomic<std::int32_t>& frequencySetting,
               const platform::NumberControl& field, std::int32_t kind) {
  const std::int32_t oldKind = ReadSetting(kindSetting), typed = field.Value();
  const bool newPlays = HarmonicBelowAudioBand(kind, typed, PlayFormat.rate) == 0;
  const bool oldPlayed = HarmonicBelowAudioBand(oldKind, typed, PlayFormat.rate) == 0;
  if (!newPlays && ReadSetting(frequencySetting) == typed) WriteSetting(frequencySetting, field.MinValue());
  WriteSetting(kindSetting, kind);
  if (newPlays && !oldPlayed && ReadSetting(frequencySetting) == field.MinValue())
    WriteSetting(frequencySetting, typed);
}

}  // namespace

void Form1Handlers::FormCreate() {
  c_.rgL->SetItemIndex(Sine);
  c_.rgR->SetItemIndex(Sine);
}

void Form1Handlers::FormDestroy() {
  ServiceThread.reset();
  PrintDropouts();  // what the last run reported as it ended
}

void Form1Handlers::btnPlayClick() {
  // One worker at a time: a worker still in the slot is stopped and waited
  // for first, so the device is free for the probe and the new run, and the
  // waveforms restart at phase zero.
  if (ServiceThread) {
    ServiceThread->Terminate();
    ServiceThread->WaitFor();
  }
  const platform::WaveFormat format = StereoWaveFormat(PlayFormat);
  if (platform::WaveOutProbe(PlayOutput, format) != platform::WaveResult::Ok) {
    ShowMessage(form1::kDeviceErrorMessage);
    return;
  }
  WriteSetting(Lfreq, SoundingFrequency(*c_.seLfreq, c_.rgL->ItemIndex()));
  WriteSetting(Rfreq, SoundingFrequency(*c_.seRfreq, c_.rgR->ItemIndex()));
  WriteSetting(Ltyp, c_.rgL->ItemIndex());
  WriteSetting(Rtyp, c_.rgR->ItemIndex());
  WriteSetting(LLev, c_.seLLev->Value());
  WriteSetting(RLev, c_.seRLev->Value());
  Ltime = 0.0;
  Rtime = 0.0;
  // What the last run reported comes before the new run's news.
  PrintDropouts();
  try {
    // The worker only reports; the box is shown from the UI thread's loop.
    ServiceThread = session_.Start();
  } catch (const std::system_error& error) {
    // The slot keeps the worker it held, which has ended.
    ShowMessage(std::string(form1::kThreadErrorMessage) + error.what());
  }
}

void Form1Handlers::PlaybackDeviceFailed() {
  const std::optional<std::string> reason = session_.TakeFailure();
  if (!reason) return;
  // The box says that it failed; stderr says why, as -n does.
  WriteToStderrIfRoom("signal-generator: " + DeviceFailedText(*reason) + "\n");
  ShowMessage(form1::kDeviceErrorMessage);
}

void Form1Handlers::PrintDropouts() { session_.Tell(); }

void Form1Handlers::btnStopClick() {
  // A failure not yet shown, or reported from now on, is no news once the
  // user has stopped.
  session_.Stopped();
  if (ServiceThread) ServiceThread->Terminate();
}

void Form1Handlers::cbLtypChange() { WriteKind(Ltyp, Lfreq, *c_.seLfreq, c_.rgL->ItemIndex()); }
void Form1Handlers::cbRTypChange() { WriteKind(Rtyp, Rfreq, *c_.seRfreq, c_.rgR->ItemIndex()); }
void Form1Handlers::seLfreqChange() { WriteSetting(Lfreq, SoundingFrequency(*c_.seLfreq, c_.rgL->ItemIndex())); }
void Form1Handlers::seRfreqChange() { WriteSetting(Rfreq, SoundingFrequency(*c_.seRfreq, c_.rgR->ItemIndex())); }
void Form1Handlers::seLLevChange() { WriteSetting(LLev, c_.seLLev->Value()); }
void Form1Handlers::seRLevChange() { WriteSetting(RLev, c_.seRLev->Value()); }
