#include "signal/GeneratorSettings.h"

// Everything starts at zero: frequency 0, kind Silence, level 0, clocks 0.0.
std::atomic<std::int32_t> Lfreq{0};
std::atomic<std::int32_t> Rfreq{0};
std::atomic<std::int32_t> Ltyp{0};
std::atomic<std::int32_t> Rtyp{0};
std::atomic<std::int32_t> LLev{0};
std::atomic<std::int32_t> RLev{0};
double Ltime = 0.0;
double Rtime = 0.0;
