#pragma once

#include "batch/BatchRun.h"

class wxGauge;

// Shows a batch's progress on a gauge: one step per file, painted at once.
class GaugeProgress final : public BatchProgress {
public:
    explicit GaugeProgress(wxGauge& gauge) : Gauge(gauge) {}
    void BatchStarting(std::size_t fileCount) override;
    void FileStarting(std::size_t number) override;

private:
    wxGauge& Gauge;
};
