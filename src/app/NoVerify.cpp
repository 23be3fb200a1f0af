// A build without capture and analysis: the command line refuses --verify
// before a run, so this is never reached there.
#include "app/Verify.h"

int VerifyChain(const CommandLine&, StopSignals&, std::string& error) {
  error = "--verify: not in this build";
  return 2;
}
