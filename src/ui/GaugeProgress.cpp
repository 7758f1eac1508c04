#include "GaugeProgress.h"

#include "UserInputDiscarded.h"

#include <wx/gauge.h>

void GaugeProgress::BatchStarting(std::size_t fileCount) {
    Gauge.SetRange(static_cast<int>(fileCount));
}

void GaugeProgress::FileStarting(std::size_t number) {
    Gauge.SetValue(static_cast<int>(number));
    UserInput.KeepAlive();
}

void GaugeProgress::Waiting() {
    UserInput.KeepAlive();
}
