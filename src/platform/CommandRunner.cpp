/*
 * Offers the platform's command functions through the CommandRunner interface.
 */
#include "CommandRunner.h"

#include "CommandProcessor.h"

namespace {

class PlatformRunner final : public CommandRunner {
public:
    CommandOutcome Run(const std::string& line) override { return RunCommandLine(line); }
    CommandOutcome OrderShutdown() override { return OrderSystemShutdown(); }
};

} // namespace

CommandRunner& PlatformCommandRunner() {
    // Built on the first call and kept until the program exits, so the reference stays valid.
    static PlatformRunner runner;
    return runner;
}
