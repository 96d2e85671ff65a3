#pragma once
// The environments of the launcher's children: the run's secret, which the mirror asks of every
// request, and lumastra's proxy pointed at the mirror with it. The person's own proxy settings are
// handed on under saved names, so that lumastra can give them back to a browser it opens.

#include <string>
#include <vector>

namespace show {

// 32 random bytes as hex; empty when the system gives no randomness.
std::string Secret();

// The mirror's environment: ours without any proxy setting, plus the secret.
std::vector<std::string> MirrorEnvironment(const std::string& secret);

// lumastra's environment: ours with its proxy pointed at the mirror on port, carrying the secret,
// and the person's own settings under the saved names.
std::vector<std::string> ProgramEnvironment(const std::string& secret, int port);

}  // namespace show
