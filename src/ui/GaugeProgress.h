#pragma once

#include "batch/BatchRun.h"

class UserInputDiscarded;
class wxGauge;

// Shows a batch's progress on a gauge, one step per file, and keeps the
// window alive while each command runs.
class GaugeProgress final : public BatchProgress {
public:
    GaugeProgress(wxGauge& gauge, UserInputDiscarded& userInput)
        : Gauge(gauge), UserInput(userInput) {}
    void BatchStarting(std::size_t fileCount) override;
    void FileStarting(std::size_t number) override;
    void Waiting() override;

private:
    wxGauge& Gauge;
    UserInputDiscarded& UserInput;
};
