#pragma once

// Reading --verify --json's output in the end-to-end tests: a number by
// its key, and a sweep's steps one by one.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

// The number after the first "key" in `json`; NaN when the key is not
// there (JSON's null reads as 0: look for it first where it may be).
inline double JsonNumber(const std::string& json, const std::string& key) {
  const std::size_t at = json.find("\"" + key + "\"");
  if (at == std::string::npos) return std::nan("");
  const std::size_t colon = json.find(':', at);
  return colon == std::string::npos ? std::nan("") : std::strtod(json.c_str() + colon + 1, nullptr);
}

// Each step of a sweep's "steps", from its "frequency_hz" to the end of
// its right channel's figures.
inline std::vector<std::string> SweepSteps(const std::string& json) {
  std::vector<std::string> steps;
  for (std::size_t at = json.find("\"start_frame\""); at != std::string::npos;
       at = json.find("\"start_frame\"", at + 1)) {
    const std::size_t begin = json.rfind("\"frequency_hz\"", at);
    const std::size_t end = json.find('}', json.find("\"samples_matching\"", json.find("\"right\"", at)));
    steps.push_back(json.substr(begin, end - begin));
  }
  return steps;
}
