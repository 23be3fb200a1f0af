/*
 * Fills a channel from an optional choice, keeping the struct's default for each part not given,
 * then stores both channels as generator settings through WriteSetting, the left one first.
 */
#include "app/ChannelSettings.h"

#include "signal/GeneratorSettings.h"

Channel Chosen(const std::optional<ChannelChoice>& choice) {
  Channel channel;
  if (!choice) return channel;
  channel.kind = choice->kind;
  if (choice->frequency) channel.frequency = *choice->frequency;
  if (choice->level) channel.level = *choice->level;
  return channel;
}

void WriteSettings(const Channel& left, const Channel& right) {
  WriteSetting(Ltyp, left.kind);
  WriteSetting(Lfreq, left.frequency);
  WriteSetting(LLev, left.level);
  WriteSetting(Rtyp, right.kind);
  WriteSetting(Rfreq, right.frequency);
  WriteSetting(RLev, right.level);
}
